-- Parameters set for the demo cluster (processconfig): this server's TFTP service parameters
-- and a few enterprise parameters. Everything else comes from the stored defaults.
INSERT INTO processconfig (pkid, fkprocessnode, paramname, paramvalue, tkparam, tkservice) VALUES
  ('9e3f0000-0000-4000-8000-000000000001', '5a1e0c6e-3b7d-4c1e-9a53-000000000001',
   'MaximumServingThreadCount', '400', 0, 1),
  ('9e3f0000-0000-4000-8000-000000000002', '5a1e0c6e-3b7d-4c1e-9a53-000000000001',
   'BuildCNFType', '1', 0, 1),
  ('9e3f0000-0000-4000-8000-000000000003', '00000000-1111-0000-0000-000000000000',
   'ClusterID', 'QTFTP-DEMO', 0, 11),
  ('9e3f0000-0000-4000-8000-000000000004', '00000000-1111-0000-0000-000000000000',
   'ClusterSecurityMode', '0', 0, 11),
  ('9e3f0000-0000-4000-8000-000000000005', '00000000-1111-0000-0000-000000000000',
   'URLServices', 'http://tftp-node1.demo:6970/services', 0, 11),
  ('9e3f0000-0000-4000-8000-000000000006', '00000000-1111-0000-0000-000000000000',
   'DefaultNetworkLocale', '', 0, 11);
