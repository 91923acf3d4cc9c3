-- The credential store of the user-authentication library on PostgreSQL: its tables and the
-- stored procedures that the library calls ("execute procedure P(...)", which the database
-- layer's dialect runs as "select * from P(...)"). Loaded after the generated DDL; a table the
-- generated schema already made is kept as it is. SQLite has no stored procedures: there the
-- calls fail with the database layer's error and the library reports its failure codes.
--
-- Times are seconds since the epoch; 0 means "never". Flags are integers 0/1, as in the
-- generated schema. Credential types: 3 password, 4 PIN. User types: 1 end user, 2 application
-- user. The policy's lockoutduration and minduration are minutes, maxdays, maxinactivedays and
-- expirywarningdays days.
--
-- Error codes of ImsUpdateCredential (the library passes them on):
--   0 stored; 1 no such credential; 20 shorter than the policy's minimum length; 21 trivial
--   (empty, one repeated character, or containing the user's id); 22 the current credential
--   or one of the prevcredcount credentials before it; 23 changed again before the policy's
--   minimum duration.

CREATE TABLE IF NOT EXISTS enduser (pkid VARCHAR(36) PRIMARY KEY, userid TEXT,
  fkdirectorypluginconfig TEXT DEFAULT '', status INTEGER DEFAULT 1);
CREATE TABLE IF NOT EXISTS applicationuser (pkid VARCHAR(36) PRIMARY KEY, name TEXT);
CREATE TABLE IF NOT EXISTS dirgroup (pkid VARCHAR(36) PRIMARY KEY, name TEXT);
CREATE TABLE IF NOT EXISTS applicationuserdirgroupmap (pkid VARCHAR(36) PRIMARY KEY,
  fkapplicationuser TEXT, fkdirgroup TEXT);
CREATE TABLE IF NOT EXISTS credentialpolicy (pkid VARCHAR(36) PRIMARY KEY, displayname TEXT,
  lockoutduration INTEGER DEFAULT 0, maxdays INTEGER DEFAULT 0, maxhacks INTEGER DEFAULT 0,
  minduration INTEGER DEFAULT 0, minlength INTEGER DEFAULT 0, prevcredcount INTEGER DEFAULT 0,
  trivialcredchecking INTEGER DEFAULT 0, expirywarningdays INTEGER DEFAULT 0,
  isstandard INTEGER DEFAULT 0, maxinactivedays INTEGER DEFAULT 0,
  mincharstochange INTEGER DEFAULT 0);
-- One credential of a user: fkenduser or fkapplicationuser names the user.
CREATE TABLE IF NOT EXISTS credential (pkid VARCHAR(36) PRIMARY KEY, fkenduser TEXT,
  fkapplicationuser TEXT, tkcredential INTEGER NOT NULL, credentials TEXT DEFAULT '',
  fkcredentialpolicy TEXT, usercantchange INTEGER DEFAULT 0, usermustchange INTEGER DEFAULT 0,
  doesnotexpire INTEGER DEFAULT 0, hackcount INTEGER DEFAULT 0, timeoflockout INTEGER DEFAULT 0,
  timelastchanged INTEGER DEFAULT 0, timehackedlockout INTEGER DEFAULT 0,
  timelasthacked INTEGER DEFAULT 0, inactive INTEGER DEFAULT 0,
  timelastaccessed INTEGER DEFAULT 0, lastsuccessfullogintime INTEGER DEFAULT 0,
  imsinfo INTEGER DEFAULT 0);
-- The digest forms of earlier credentials, for the reuse rule.
CREATE TABLE IF NOT EXISTS credentialhistory (pkid BIGSERIAL PRIMARY KEY, fkcredential TEXT,
  digest TEXT, timechanged INTEGER);
CREATE TABLE IF NOT EXISTS ldapauthentication (pkid VARCHAR(36) PRIMARY KEY, ldapdn TEXT,
  ldappassword TEXT, userbase TEXT, authenticatewithcorpdir INTEGER DEFAULT 0);
CREATE TABLE IF NOT EXISTS ldapauthenticationhost (pkid VARCHAR(36) PRIMARY KEY,
  hostname TEXT, portnumber INTEGER DEFAULT 389, sslenabled INTEGER DEFAULT 0,
  priority INTEGER DEFAULT 0);
CREATE TABLE IF NOT EXISTS typeldapserver (enum INTEGER PRIMARY KEY, name TEXT,
  standardissuefilterstring TEXT);
CREATE TABLE IF NOT EXISTS ldapsystemconfig (pkid VARCHAR(36) PRIMARY KEY,
  useridattributename TEXT, tkldapserver INTEGER);
CREATE TABLE IF NOT EXISTS ldapfilter (pkid VARCHAR(36) PRIMARY KEY, name TEXT, filter TEXT);
CREATE TABLE IF NOT EXISTS directorypluginconfig (pkid VARCHAR(36) PRIMARY KEY, name TEXT,
  ldapsynchronizationbase TEXT, fkldapfilter TEXT);
CREATE TABLE IF NOT EXISTS typeservice (enum INTEGER PRIMARY KEY, name VARCHAR(50),
  tracename VARCHAR(50), filename VARCHAR(255));

CREATE OR REPLACE FUNCTION ims_now() RETURNS INTEGER AS $$
  SELECT extract(epoch FROM now())::INTEGER;
$$ LANGUAGE SQL STABLE;

-- The credential of type p_type of the user p_userid (an end user's id without regard to case,
-- else an application user's name). With p_forcheck 't' (a check is about to use the row) a
-- lockout after failed attempts that has lasted the policy's lockout duration is lifted first.
CREATE OR REPLACE FUNCTION ImsReadCredential(p_userid TEXT, p_type TEXT, p_forcheck TEXT)
RETURNS TABLE (credentialOID TEXT, userOID TEXT, userType INTEGER, credentialPolicyOID TEXT,
  encryptedCredential TEXT, userCantChange INTEGER, userMustChange INTEGER,
  doesNotExpire INTEGER, hackCount INTEGER, timeOfLockout INTEGER, timeLastChanged INTEGER,
  timeHackedLockout INTEGER, timeLastHacked INTEGER, endUserStatus INTEGER, isInactive INTEGER,
  daysToExpiry INTEGER, timeLastAccessed INTEGER, lastSuccessfulLoginTime INTEGER,
  imsInfo INTEGER, minCharsToChange INTEGER, useExpiryWarning INTEGER) AS $$
DECLARE
  c credential%ROWTYPE;
  p credentialpolicy%ROWTYPE;
  kind INTEGER;
  status INTEGER := 1;
  now_s INTEGER := ims_now();
  days INTEGER := 99999;
BEGIN
  SELECT cr.* INTO c FROM credential cr JOIN enduser e ON cr.fkenduser = e.pkid
    WHERE lower(e.userid) = lower(p_userid) AND cr.tkcredential = p_type::INTEGER LIMIT 1;
  IF FOUND THEN
    kind := 1;
    SELECT e.status INTO status FROM enduser e WHERE e.pkid = c.fkenduser;
  ELSE
    SELECT cr.* INTO c FROM credential cr JOIN applicationuser a ON cr.fkapplicationuser = a.pkid
      WHERE a.name = p_userid AND cr.tkcredential = p_type::INTEGER LIMIT 1;
    IF NOT FOUND THEN
      RETURN;
    END IF;
    kind := 2;
  END IF;
  SELECT * INTO p FROM credentialpolicy WHERE pkid = c.fkcredentialpolicy;
  IF p_forcheck = 't' AND c.timehackedlockout <> 0 AND coalesce(p.lockoutduration, 0) > 0
     AND now_s - c.timehackedlockout >= p.lockoutduration * 60 THEN
    UPDATE credential SET hackcount = 0, timehackedlockout = 0 WHERE pkid = c.pkid;
    c.hackcount := 0;
    c.timehackedlockout := 0;
  END IF;
  IF coalesce(p.maxdays, 0) > 0 THEN
    days := p.maxdays - (now_s - c.timelastchanged) / 86400;
  END IF;
  credentialOID := c.pkid;
  userOID := coalesce(c.fkenduser, c.fkapplicationuser);
  userType := kind;
  credentialPolicyOID := coalesce(c.fkcredentialpolicy, '');
  encryptedCredential := coalesce(c.credentials, '');
  userCantChange := c.usercantchange;
  userMustChange := c.usermustchange;
  doesNotExpire := c.doesnotexpire;
  hackCount := c.hackcount;
  timeOfLockout := c.timeoflockout;
  timeLastChanged := c.timelastchanged;
  timeHackedLockout := c.timehackedlockout;
  timeLastHacked := c.timelasthacked;
  endUserStatus := coalesce(status, 1);
  isInactive := CASE WHEN c.inactive <> 0 OR (coalesce(p.maxinactivedays, 0) > 0
      AND c.timelastaccessed > 0 AND now_s - c.timelastaccessed > p.maxinactivedays * 86400)
    THEN 1 ELSE 0 END;
  daysToExpiry := days;
  timeLastAccessed := c.timelastaccessed;
  lastSuccessfulLoginTime := c.lastsuccessfullogintime;
  imsInfo := c.imsinfo;
  minCharsToChange := coalesce(p.mincharstochange, 0);
  useExpiryWarning := CASE WHEN coalesce(p.maxdays, 0) > 0 AND coalesce(p.expirywarningdays, 0) > 0
      AND days <= p.expirywarningdays THEN 1 ELSE 0 END;
  RETURN NEXT;
END;
$$ LANGUAGE plpgsql VOLATILE;

CREATE OR REPLACE FUNCTION ImsReadCredentialPolicies()
RETURNS TABLE (credentialPolicyOID TEXT, displayName TEXT, lockoutDuration INTEGER,
  maxDays INTEGER, maxHacks INTEGER, minDuration INTEGER, minLength INTEGER,
  prevCredCount INTEGER, trivialCredChecking INTEGER, expiryWarningDays INTEGER,
  isStandard INTEGER, maxInactiveDays INTEGER, minCharsToChange INTEGER) AS $$
  SELECT pkid, displayname, lockoutduration, maxdays, maxhacks, minduration, minlength,
    prevcredcount, trivialcredchecking, expirywarningdays, isstandard, maxinactivedays,
    mincharstochange FROM credentialpolicy ORDER BY isstandard DESC, displayname, pkid;
$$ LANGUAGE SQL STABLE;

-- Stores a new credential after the policy's rules. p_stored is what the row keeps, p_clear the
-- credential itself (used only for the length and trivial rules, never stored), p_digest its
-- digest form (kept in the history), p_flags the new imsinfo as text.
CREATE OR REPLACE FUNCTION ImsUpdateCredential(p_credoid TEXT, p_stored TEXT, p_clear TEXT,
  p_digest TEXT, p_flags TEXT, p_caller TEXT)
RETURNS TABLE (errorCode INTEGER) AS $$
DECLARE
  c credential%ROWTYPE;
  p credentialpolicy%ROWTYPE;
  owner TEXT;
  now_s INTEGER := ims_now();
BEGIN
  SELECT * INTO c FROM credential WHERE pkid = p_credoid FOR UPDATE;
  IF NOT FOUND THEN
    errorCode := 1;
    RETURN NEXT;
    RETURN;
  END IF;
  SELECT * INTO p FROM credentialpolicy WHERE pkid = c.fkcredentialpolicy;
  SELECT coalesce((SELECT userid FROM enduser WHERE pkid = c.fkenduser),
                  (SELECT name FROM applicationuser WHERE pkid = c.fkapplicationuser), '')
    INTO owner;
  IF length(p_clear) < coalesce(p.minlength, 0) THEN
    errorCode := 20;
  ELSIF coalesce(p.trivialcredchecking, 0) <> 0 AND (p_clear = ''
      OR p_clear ~ ('^(' || regexp_replace(substr(p_clear, 1, 1), '([^A-Za-z0-9])', '\\\1', 'g')
                    || ')+$')
      OR (owner <> '' AND position(lower(owner) IN lower(p_clear)) > 0)) THEN
    errorCode := 21;
  -- The history ends with the current credential: the policy's count remembers those before it.
  ELSIF coalesce(p.prevcredcount, 0) > 0 AND EXISTS (
      SELECT 1 FROM (SELECT h.digest FROM credentialhistory h WHERE h.fkcredential = c.pkid
                     ORDER BY h.pkid DESC LIMIT p.prevcredcount + 1) recent
      WHERE recent.digest = p_digest) THEN
    errorCode := 22;
  ELSIF coalesce(p.minduration, 0) > 0 AND c.timelastchanged > 0
      AND now_s - c.timelastchanged < p.minduration * 60 THEN
    errorCode := 23;
  ELSE
    UPDATE credential SET credentials = p_stored, imsinfo = p_flags::INTEGER,
      timelastchanged = now_s, hackcount = 0, timehackedlockout = 0 WHERE pkid = c.pkid;
    INSERT INTO credentialhistory (fkcredential, digest, timechanged)
      VALUES (c.pkid, p_digest, now_s);
    errorCode := 0;
  END IF;
  RETURN NEXT;
END;
$$ LANGUAGE plpgsql VOLATILE;

-- Flags and policy of a credential row; a null argument leaves its column as it is.
CREATE OR REPLACE FUNCTION ImsUpdateFullCredential(p_credoid TEXT, p_cantchange BOOLEAN,
  p_mustchange BOOLEAN, p_noexpire BOOLEAN, p_policy TEXT, p_resethacks BOOLEAN,
  p_lockout BOOLEAN, p_touch BOOLEAN)
RETURNS TABLE (errorCode INTEGER) AS $$
BEGIN
  UPDATE credential SET
    usercantchange = coalesce(p_cantchange::INTEGER, usercantchange),
    usermustchange = coalesce(p_mustchange::INTEGER, usermustchange),
    doesnotexpire = coalesce(p_noexpire::INTEGER, doesnotexpire),
    fkcredentialpolicy = coalesce(nullif(p_policy, ''), fkcredentialpolicy),
    hackcount = CASE WHEN p_resethacks THEN 0 ELSE hackcount END,
    timehackedlockout = CASE WHEN p_resethacks THEN 0 ELSE timehackedlockout END,
    timeoflockout = CASE WHEN p_lockout IS NULL THEN timeoflockout
                         WHEN p_lockout THEN ims_now() ELSE 0 END,
    timelastaccessed = CASE WHEN p_touch THEN ims_now() ELSE timelastaccessed END
  WHERE pkid = p_credoid;
  errorCode := CASE WHEN FOUND THEN 0 ELSE 1 END;
  RETURN NEXT;
END;
$$ LANGUAGE plpgsql VOLATILE;

-- One failed attempt; the policy's maxhacks-th one locks the credential.
CREATE OR REPLACE FUNCTION ImsIncrementHackCount(p_credoid TEXT)
RETURNS TABLE (errorCode INTEGER) AS $$
BEGIN
  UPDATE credential c SET hackcount = c.hackcount + 1, timelasthacked = ims_now(),
    timehackedlockout = CASE
      WHEN c.timehackedlockout = 0 AND coalesce(p.maxhacks, 0) > 0
           AND c.hackcount + 1 >= p.maxhacks THEN ims_now()
      ELSE c.timehackedlockout END
  FROM credential c2 LEFT JOIN credentialpolicy p ON p.pkid = c2.fkcredentialpolicy
  WHERE c.pkid = p_credoid AND c2.pkid = c.pkid;
  errorCode := CASE WHEN FOUND THEN 0 ELSE 1 END;
  RETURN NEXT;
END;
$$ LANGUAGE plpgsql VOLATILE;

-- A successful login: the failed attempts are forgotten.
CREATE OR REPLACE FUNCTION ImsUpdateSuccessfulLoginTime(p_credoid TEXT)
RETURNS TABLE (errorCode INTEGER) AS $$
BEGIN
  UPDATE credential SET lastsuccessfullogintime = ims_now(), timelastaccessed = ims_now(),
    hackcount = 0 WHERE pkid = p_credoid;
  errorCode := CASE WHEN FOUND THEN 0 ELSE 1 END;
  RETURN NEXT;
END;
$$ LANGUAGE plpgsql VOLATILE;

-- The digests the database computes for credentials marked so (imsinfo bit 2): AltHash1 the
-- current database form (SHA-512 of credential and user id), AltHash2 the older one (MD5),
-- which the library replaces by its own form after a successful check.
CREATE OR REPLACE FUNCTION ImsGetAlternateHash(p_credoid TEXT, p_clear TEXT)
RETURNS TABLE (AltHash1 TEXT, AltHash2 TEXT) AS $$
  SELECT encode(sha512(convert_to(p_clear || coalesce(c.fkenduser, c.fkapplicationuser), 'UTF8')),
                'hex'),
         md5(p_clear || coalesce(c.fkenduser, c.fkapplicationuser))
  FROM credential c WHERE c.pkid = p_credoid;
$$ LANGUAGE SQL STABLE;

-- The administrator application user: the first member (by name) of the administrators' group.
CREATE OR REPLACE FUNCTION ImsReadAdminUsername() RETURNS TABLE (adminUserName TEXT) AS $$
  SELECT a.name FROM applicationuser a
    JOIN applicationuserdirgroupmap m ON m.fkapplicationuser = a.pkid
    JOIN dirgroup g ON g.pkid = m.fkdirgroup
  WHERE g.name = 'Standard VXM Admin Users' ORDER BY a.name LIMIT 1;
$$ LANGUAGE SQL STABLE;

-- The user of the administrative interface: the first member of its group.
CREATE OR REPLACE FUNCTION ImsReadDCXUsername() RETURNS TABLE (adminUserName TEXT) AS $$
  SELECT a.name FROM applicationuser a
    JOIN applicationuserdirgroupmap m ON m.fkapplicationuser = a.pkid
    JOIN dirgroup g ON g.pkid = m.fkdirgroup
  WHERE g.name = 'Standard VXM Admin Interface Users' ORDER BY a.name LIMIT 1;
$$ LANGUAGE SQL STABLE;
