-- The demo cluster: this server (its name is put in when the database is made: {{HOSTNAME}}),
-- a second server, and the enterprise-wide pseudo node that holds the cluster's parameters.
INSERT INTO processnode (pkid, name, description, isactive, systemnode, tknodeusage,
  tkprocessnoderole, tkssomode) VALUES
  ('00000000-1111-0000-0000-000000000000', 'EnterpriseWideData', 'Enterprise-wide data', 1, 1,
   0, 0, 0),
  ('5a1e0c6e-3b7d-4c1e-9a53-000000000001', '{{HOSTNAME}}', 'This TFTP server', 1, 0, 0, 1, 0),
  ('5a1e0c6e-3b7d-4c1e-9a53-000000000002', 'tftp-node2', 'Second TFTP server', 1, 0, 0, 1, 0);
-- Trace settings of the TFTP service on this node: file trace on, every component, levels up to
-- detailed.
INSERT INTO processnodeservice (pkid, fkprocessnode, tkservice, enable, tracelevel,
  usercategories, numfiles, numlines, numminutes, maxfilesize, includenondevicetraces,
  devicetypemonitorflag, devicenamemonitorflag, filetraceflag, outputdebugstringflag) VALUES
  ('7c0f4f5e-1d2a-4b7e-8f00-000000000001', '5a1e0c6e-3b7d-4c1e-9a53-000000000001', 1, 1, 127,
   15, 10, 0, 0, 2, 1, 0, 0, 1, 0);
-- Alarms of this node's service go to the trace (SDI) and the local system log.
INSERT INTO alarmconfig (pkid, tkmonitor, tkalarmseverity, monitorstatus, server,
  fkprocessnodeservice, enablealternativelog) VALUES
  ('8d1a2b3c-0000-4000-8000-000000000001', 3, 7, 1, '', '7c0f4f5e-1d2a-4b7e-8f00-000000000001', 0),
  ('8d1a2b3c-0000-4000-8000-000000000002', 0, 4, 1, '', '7c0f4f5e-1d2a-4b7e-8f00-000000000001', 0);
