# The demo cluster of scripts/run: twenty phones of four models in three device pools, with
# lines, users and speed dials; the servers are the seeded process nodes (data/20-nodes.sql).
# Generated with `plain`: coherent rows with the values a real cluster holds (columns not set
# here are NULL where optional), no awkward values.
plain
default 0
types 0

telvane             2
set telvane.name                  telvane-1 telvane-2
set telvane.fkprocessnode         5a1e0c6e-3b7d-4c1e-9a53-000000000001 5a1e0c6e-3b7d-4c1e-9a53-000000000002
set telvane.ethernetphoneport     2000
set telvane.sipport               5060
set telvane.sipsecuredport        5061
# The cluster's one server group, flagged as the group of auto-registration and of the default
# files (the phone and gateway defaults list its servers).
telvanegroup        1
set telvanegroup.name             Default
set telvanegroup.tftpdefault      1
telvanegroupmember  2
set telvanegroupmember.priority   0 1
# The release each node runs, as the install records it: the component "master" carries the
# cluster's own version (the product version the platform reports, data/platform).
componentversion    2
set componentversion.fkprocessnode        5a1e0c6e-3b7d-4c1e-9a53-000000000001 5a1e0c6e-3b7d-4c1e-9a53-000000000002
set componentversion.installationcomponent Telvane
set componentversion.softwarecomponent    master
set componentversion.version              1.0.0.0000(1)

region              2
set region.name                   HQ Branch
location            3
set location.name                 Hub_None HQ Branch
datetimesetting     1
set datetimesetting.name          CMLocal
set datetimesetting.datetemplate  M/D/Y
devicepool          3
set devicepool.name               Default HQ-Phones Branch-Phones
routepartition      2
set routepartition.name           Internal Local
callingsearchspace  2
set callingsearchspace.name       Internal-CSS Local-CSS

phonetemplate       1
set phonetemplate.name            "Standard 2 lines"
set phonetemplate.numofbuttons    2
phonebutton         2
set phonebutton.buttonnum         1 2
set phonebutton.tkfeature         9
set phonebutton.paramn1           1 2
set phonebutton.label             "Line 1" "Line 2"

device              20
set device.name                   KXP00AA00BB00{i:02X}
set device.description            "Demo phone {i}"
set device.tkclass                1
set device.tkmodel                431 10 36213 36670
set device.tkdeviceprotocol       11 11 0 11
set device.tkproduct              431 10 36213 36670
numplan             26
set numplan.dnorpattern           1{i:03d}
devicenumplanmap    26
set devicenumplanmap.numplanindex 1*20 2*6
set devicenumplanmap.label        "Line {i}"
set devicenumplanmap.display      "Extension {i}"
set devicenumplanmap.maxnumcalls  4
set devicenumplanmap.busytrigger  2
set devicenumplanmap.tkpartitionusage 99
enduser             16
set enduser.userid                user{i:02d}
set enduser.firstname             Ada Ben Cleo Dev Eli Fay Gus Hana Ivo Jade Kai Lena Milo Nora Omar Pia
set enduser.lastname              "Demo {i}"
enduserdevicemap    16
speeddial           40
set speeddial.speeddialindex      1*20 2*20
set speeddial.speeddialnumber     2{i:03d}
set speeddial.label               "Speed dial {i}"
