-- Reference rows: the service types and alarm monitors the service looks up by name or number.
INSERT INTO typeservice (enum, name, tracename, filename) VALUES
  (1, 'Norva Tftp', 'tftp', '/var/log/active/vx/trace/qtftp/sdi/'),
  (11, 'Enterprise Wide', 'enterprise', '/var/log/active/vx/trace/enterprise/');
INSERT INTO typemonitor (enum, name) VALUES (0, 'Event Log'), (1, 'Sys Log'), (3, 'SDI');
