// Keys and certificates made for a TLS test with the openssl tool: a CA, a server certificate
// for "localhost", client certificates with and without the client-authentication usage, an
// EC client pair and an untrusted self-signed client; DER copies of the certificates, and a
// hashed folder holding the CA. Everything lives in the test's own folder.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <string>

namespace net_test {

class TestPki {
 public:
  // False when the openssl tool failed.
  bool make(const std::filesystem::path& dir) {
    m_dir = dir;
    std::filesystem::create_directories(dir / "cafolder");
    const std::string script = "set -e; cd '" + dir.string() + "'\n" + R"(
q() { "$@" >/dev/null 2>&1; }
printf 'subjectAltName=DNS:localhost\nextendedKeyUsage=serverAuth\n' > server.ext
printf 'extendedKeyUsage=clientAuth\n' > client.ext
printf 'extendedKeyUsage=emailProtection\n' > email.ext
q openssl req -x509 -newkey rsa:2048 -nodes -keyout ca.key -out ca.pem -subj /CN=TestCA -days 2 \
  -addext basicConstraints=critical,CA:TRUE -addext keyUsage=keyCertSign,cRLSign
sign() { # name subject ext keyopts...
  n=$1; s=$2; e=$3; shift 3
  q openssl req -newkey "$@" -nodes -keyout $n.key -out $n.csr -subj "$s"
  q openssl x509 -req -in $n.csr -CA ca.pem -CAkey ca.key -CAcreateserial -out $n.pem -days 2 \
    -extfile $e
  q openssl x509 -in $n.pem -outform DER -out $n.der
}
sign server /CN=localhost server.ext rsa:2048
sign client /CN=client client.ext rsa:2048
sign email /CN=email email.ext rsa:2048
sign ecclient /CN=ecclient client.ext ec -pkeyopt ec_paramgen_curve:P-256
q openssl req -x509 -newkey rsa:2048 -nodes -keyout stranger.key -out stranger.pem \
  -subj /CN=stranger -days 2
q openssl pkey -in server.key -out server.enc.key -aes256 -passout pass:sesame
cp ca.pem cafolder/ && q openssl rehash cafolder
)";
    return std::system(script.c_str()) == 0;
  }
  std::string path(const std::string& name) const { return (m_dir / name).string(); }

 private:
  std::filesystem::path m_dir;
};

}  // namespace net_test
