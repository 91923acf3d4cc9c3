-- Tables of the platform's database that the service reads but whose schema this project does
-- not generate (service types, alarm monitors, devices marked for trace).
-- Loaded after the generated DDL; a table the generated schema already made is kept as it is.
CREATE TABLE IF NOT EXISTS typeservice (enum INTEGER PRIMARY KEY, name VARCHAR(50),
  tracename VARCHAR(50), filename VARCHAR(255));
CREATE TABLE IF NOT EXISTS typemonitor (enum INTEGER PRIMARY KEY, name VARCHAR(100));
CREATE TABLE IF NOT EXISTS device (pkid VARCHAR(36) PRIMARY KEY, name VARCHAR(129),
  deviceleveltraceflag INTEGER);
-- The trust-list hash each node serves, one row per node (written by the trust-list update).
CREATE TABLE IF NOT EXISTS tftptlinfo (tftpserver VARCHAR(255) PRIMARY KEY,
  itlhash VARCHAR(64));
-- The analog gateway's default profile fragments (scratch rows by name), the regional settings
-- by country, and the gateway's port details, read once at start-up.
CREATE TABLE IF NOT EXISTS scratch (pkid VARCHAR(36) PRIMARY KEY, name VARCHAR(100),
  content TEXT);
CREATE TABLE IF NOT EXISTS vemocountryregionalinfo (pkid VARCHAR(36) PRIMARY KEY,
  tkcountry INTEGER, xml TEXT);
CREATE TABLE IF NOT EXISTS typeaxg2400port (enum INTEGER PRIMARY KEY, mgcpport INTEGER,
  tcpport INTEGER, ispstnconnection INTEGER);
