-- Tables of the platform's database that the service reads but whose schema this project does
-- not generate (trace settings, service types, alarm monitors, devices marked for trace).
-- Loaded after the generated DDL; a table the generated schema already made is kept as it is.
CREATE TABLE IF NOT EXISTS typeservice (enum INTEGER PRIMARY KEY, name VARCHAR(50),
  tracename VARCHAR(50), filename VARCHAR(255));
CREATE TABLE IF NOT EXISTS typemonitor (enum INTEGER PRIMARY KEY, name VARCHAR(100));
CREATE TABLE IF NOT EXISTS processnodeservice (pkid VARCHAR(36) PRIMARY KEY,
  fkprocessnode VARCHAR(36), tkservice INTEGER, enable INTEGER, tracelevel INTEGER,
  usercategories INTEGER, numfiles INTEGER, numlines INTEGER, numminutes INTEGER,
  maxfilesize INTEGER, includenondevicetraces INTEGER, devicetypemonitorflag INTEGER,
  devicenamemonitorflag INTEGER, filetraceflag INTEGER, outputdebugstringflag INTEGER);
CREATE TABLE IF NOT EXISTS alarmconfig (pkid VARCHAR(36) PRIMARY KEY, tkmonitor INTEGER,
  tkalarmseverity INTEGER, monitorstatus INTEGER, server VARCHAR(1024),
  fkprocessnodeservice VARCHAR(36), enablealternativelog INTEGER);
CREATE TABLE IF NOT EXISTS device (pkid VARCHAR(36) PRIMARY KEY, name VARCHAR(129),
  deviceleveltraceflag INTEGER);
