# Rows per table of a generated cluster of N devices: "<table> <count>", where a count is a
# number of rows or a multiple of N ("1.3N"). Tables not named get `default` rows; type
# (enumeration) tables get `types` rows each. Counts are of generated rows; the generator adds
# its awkward rows (an empty key, a negative and a zero enum) on top.
default                     40
types                       24
device                      1N
devicenumplanmap            1.3N
numplan                     1.3N
enduser                     0.8N
enduserdevicemap            0.8N
speeddial                   2N
blfspeeddial                0.5N
devicexml4k                 0.2N
devicexml8k                 0.1N
devicexml16k                0.05N
devicerelatedversionstamp   1N
devicepool                  200
location                    300
region                      150
routepartition              400
callingsearchspace          1500
callingsearchspacemember    6000
mgcp                        20
mgcpdevicemember            80
mgcpslotconfig              80
productsupportsfeature      100000
processconfig               400
