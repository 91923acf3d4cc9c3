# End-to-end tests that take half a minute or more: labelled "slow" as well as "e2e", so that
# `ctest -L e2e -LE slow` leaves them out. Read by ctest after the discovered tests.
# The longest carry a COST, which a parallel ctest without timings of its own (a fresh clone)
# starts first: begun last, the longest alone would keep the run going while the other cores
# stand idle (on 2 cores, about two minutes).
set_tests_properties(
  TftpScriptedClientTest.WithheldLaterAckIsResentUntilAbandonedWithoutError
  PROPERTIES LABELS "e2e;slow" COST 40)
# scripts/run twice, each start with its database and front end: more than the area's 120 s on a
# busy machine.
set_tests_properties(
  DemoRunTest.ReadmeFetchesWorkASecondRunRefusesAndCtrlCCleansUp
  PROPERTIES TIMEOUT 400)
# A generated cluster of every table loaded before the daemon answers: half a minute or more
# per database on a busy machine.
set_tests_properties(
  GeneratedClusterDaemonTest.SQLite
  GeneratedClusterDaemonTest.PostgreSQL
  PROPERTIES LABELS "e2e;slow" TIMEOUT 400)
# Two daemons, each waiting for its start-up load and the peer's heartbeat.
set_tests_properties(
  TwoClusterDaemonTest.AStaticFileOfThePeerIsFetchedOnceThenServedFromTheLocalCopy
  TwoClusterDaemonTest.ANameNeitherHasIsNotFoundAndThePeerDoesNotSearchOnward
  TwoClusterDaemonTest.AGreetsItsPeerAsksItsVersionAndTakesTheHigherOne
  TwoClusterDaemonTest.APhoneFileOnlyThePeerBuildsIsFetchedForEveryRequestAndNotKept
  TwoClusterLatePeerTest.APeerAddedToTheDatabaseAtRunTimeIsAskedFromThenOn
  TwoClusterInsertedPeerTest.APeerInsertedEnabledWithPsqlAtRunTimeIsAskedFromThenOn
  PROPERTIES LABELS "e2e;slow")
# A PostgreSQL cluster, the demo cluster loaded with psql and the daemon's start-up build before
# the first fetch: half a minute on a busy machine.
set_tests_properties(
  BuilderChangeDaemonTest.EveryDemoPhoneFetchesItsOwnFileOverTftpAndHttp
  BuilderChangeDaemonTest.LineLabelChangedWithPsqlShowsInThePhonesNextFetch
  BuilderChangeDaemonTest.ServerGroupChangeRebuildsTheGroupFiles
  PROPERTIES LABELS "e2e;slow")
# The peer stopped and started again: A's clients try to connect again only every 60 seconds.
set_tests_properties(
  TwoClusterDaemonTest.APeerThatStopsIsReportedDownAndAskedAgainWhenItIsBack
  PROPERTIES LABELS "e2e;slow" TIMEOUT 400 COST 70)
# A throwaway PostgreSQL cluster, the HTTPS front end and a key reload seen through curl.
set_tests_properties(
  OAuthDaemonTest.ASigningKeyChangedWithPsqlTakesEffectWhileRunning
  PROPERTIES LABELS "e2e;slow")
# UDP 69 held at start-up: the service's configuration check tries to listen again only every
# 30 seconds.
set_tests_properties(
  StartupMessagesDaemonTest.ABusyTftpPortIsNamedOnTheConsoleAndBoundOnceFree
  PROPERTIES LABELS "e2e;slow" COST 30)
# A thousand silent connections held against a daemon started with an open-files limit of 1024,
# and forty fetches over HTTP and TFTP, an HTTP one waiting in the kernel's queue for seconds.
set_tests_properties(
  DescriptorLimitHardAboveTest.TheSoftLimitIsRaisedAndARealClientIsServedMeanwhile
  DescriptorLimitHardAt1024Test.TheReserveServesARealClientMeanwhile
  PROPERTIES LABELS "e2e;slow" TIMEOUT 300)
# A scripted peer that sends half a file: A's client waits out its 120-second read time-out
# before the search fails and the file is searched again; where the peer closed every connection,
# A's clients connect again only after their one-minute retry.
set_tests_properties(
  "Peers/TwoClusterCutOffPeerTest.AFetchCutOffPartWayIsAnsweredOnceAsAFailureAndSearchedAgain/Stalls  # GetParam() = Stalls"
  PROPERTIES LABELS "e2e;slow" TIMEOUT 400 COST 130)
set_tests_properties(
  "Peers/TwoClusterCutOffPeerTest.AFetchCutOffPartWayIsAnsweredOnceAsAFailureAndSearchedAgain/Closes  # GetParam() = Closes"
  PROPERTIES LABELS "e2e;slow" TIMEOUT 300)
