/*
 * Builds the server's TLS context from a PKCS#12 key store, first writing a store with a
 * self-signed certificate when the file is missing. A new store is read back from disk like any
 * other, so both cases pass the same checks. OpenSSL objects and files are held by unique_ptr, so
 * a throw at any step releases what was made before it. Failures of the checked OpenSSL calls go
 * through check(), which turns them into a TlsError carrying OpenSSL's reason.
 */
#include "http/tls_files.h"

#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pkcs12.h>
#include <openssl/rand.h>
#include <openssl/x509v3.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "core/logging.h"
#include "core/write_failure.h"

namespace tavo::http {
namespace fs = std::filesystem;
namespace {

const core::Logger& log() {
  static const core::Logger logger("tavo.http");
  return logger;
}

// Takes the oldest entry of the thread's OpenSSL error queue and clears the rest, so that a later
// failure does not report a stale reason.
std::string openSslError() {
  unsigned long code = ERR_get_error();
  if (code == 0) return "unknown OpenSSL error";
  char text[256];
  ERR_error_string_n(code, text, sizeof text);
  ERR_clear_error();
  return text;
}

// The free function is a template argument, so the deleter has no state and unique_ptr never calls
// it for null.
template <typename T, void (*Free)(T*)>
struct Deleter {
  void operator()(T* value) const { Free(value); }
};
using KeyPtr = std::unique_ptr<EVP_PKEY, Deleter<EVP_PKEY, EVP_PKEY_free>>;
using CertPtr = std::unique_ptr<X509, Deleter<X509, X509_free>>;
using Pkcs12Ptr = std::unique_ptr<PKCS12, Deleter<PKCS12, PKCS12_free>>;
using ExtensionPtr = std::unique_ptr<X509_EXTENSION, Deleter<X509_EXTENSION, X509_EXTENSION_free>>;

// Drops the result of fclose to fit Deleter. Code that must know whether closing succeeded has to
// release the pointer and close the file itself, as createSelfSignedKeyStore does.
void closeFile(FILE* file) {
  std::fclose(file);
}
using FilePtr = std::unique_ptr<FILE, Deleter<FILE, closeFile>>;

// Frees the certificates in the stack as well as the stack.
void stackFree(STACK_OF(X509) * chain) {
  sk_X509_pop_free(chain, X509_free);
}
using ChainPtr = std::unique_ptr<STACK_OF(X509), Deleter<STACK_OF(X509), stackFree>>;

void check(bool ok, const std::string& what) {
  if (!ok) throw TlsError(what + ": " + openSslError());
}

void addExtension(X509* cert, int nid, const char* value) {
  X509V3_CTX context;
  X509V3_set_ctx_nodb(&context);
  // The certificate is passed as both issuer and subject, as it signs itself.
  X509V3_set_ctx(&context, cert, cert, nullptr, nullptr, 0);
  ExtensionPtr extension(X509V3_EXT_conf_nid(nullptr, &context, nid, value));
  check(extension != nullptr, "Cannot build a certificate extension");
  // The certificate takes a copy, so `extension` still frees its own; -1 appends at the end.
  check(X509_add_ext(cert, extension.get(), -1) == 1, "Cannot add a certificate extension");
}

CertPtr makeCertificate(EVP_PKEY* key, const std::string& commonName) {
  CertPtr cert(X509_new());
  check(cert != nullptr, "Cannot create a certificate");
  // The field counts from zero: 2 means version 3, the one that allows extensions.
  X509_set_version(cert.get(), 2);
  unsigned char serial[16];
  check(RAND_bytes(serial, sizeof serial) == 1, "Cannot draw a serial number");
  serial[0] &= 0x7f;  // serial numbers are positive
  BIGNUM* number = BN_bin2bn(serial, sizeof serial, nullptr);
  BN_to_ASN1_INTEGER(number, X509_get_serialNumber(cert.get()));
  BN_free(number);
  // Starting a day back lets clients whose clocks run somewhat behind accept a new certificate.
  X509_gmtime_adj(X509_getm_notBefore(cert.get()), -24 * 3600);
  // 3650 days, so leap days make it end two or three days short of ten calendar years.
  X509_gmtime_adj(X509_getm_notAfter(cert.get()), 10L * 365 * 24 * 3600);
  X509_set_pubkey(cert.get(), key);
  X509_NAME* name = X509_get_subject_name(cert.get());
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_UTF8, reinterpret_cast<const unsigned char*>(commonName.c_str()), -1,
                             -1, 0);
  X509_set_issuer_name(cert.get(), name);
  std::string alternatives = "DNS:" + commonName;
  if (commonName != "localhost") alternatives += ",DNS:localhost";
  alternatives += ",IP:127.0.0.1";
  addExtension(cert.get(), NID_subject_alt_name, alternatives.c_str());
  addExtension(cert.get(), NID_basic_constraints, "critical,CA:FALSE");
  addExtension(cert.get(), NID_key_usage, "critical,digitalSignature,keyEncipherment");
  addExtension(cert.get(), NID_ext_key_usage, "serverAuth");
  // Signing comes last because the signature covers every field set above. The call returns the
  // signature's length, hence the test for more than zero.
  check(X509_sign(cert.get(), key, EVP_sha256()) > 0, "Cannot sign the certificate");
  return cert;
}

}  // namespace

fs::path resolveKeyStorePath(const fs::path& configured, const std::optional<std::string>& userDir) {
  // An empty user folder counts as none. With "/data/user", "keystore.p12" becomes
  // "/data/user/keystore.p12", while an absolute path stays as it is.
  if (configured.is_absolute() || !userDir || userDir->empty()) return configured;
  return fs::path(*userDir) / configured;
}

void createSelfSignedKeyStore(const fs::path& file, const std::string& password, const std::string& commonName) {
  KeyPtr key(EVP_EC_gen("P-256"));
  check(key != nullptr, "Cannot generate a key");
  auto cert = makeCertificate(key.get(), commonName);
  // No further certificates are added, and the zeros select OpenSSL's default encryption and
  // iteration counts.
  Pkcs12Ptr store(PKCS12_create(password.c_str(), commonName.c_str(), key.get(), cert.get(), nullptr, 0, 0, 0, 0, 0));
  check(store != nullptr, "Cannot build the key store");
  if (file.has_parent_path()) fs::create_directories(file.parent_path());
  // The key store holds a private key: only the owner may read it.
  auto oldMask = umask(077);
  // fopen creates files with mode 0666, which the mask 077 cuts down to 0600.
  FilePtr out(std::fopen(file.c_str(), "wb"));
  umask(oldMask);
  if (!out) throw TlsError("Cannot write the key store " + file.string());
  check(i2d_PKCS12_fp(out.get(), store.get()) == 1, "Cannot write the key store " + file.string());
  // The stream takes the bytes into its buffer; only the flush says that they reached the file. A key store cut
  // short (a full disk, a file-size limit) would be kept, and refused at every later start.
  if (std::fflush(out.get()) != 0 || std::fclose(out.release()) != 0) {
    // errno is saved first, since removing the file may change it. An error of the removal is
    // ignored, so that the write failure is the one reported.
    int error = errno;
    std::error_code ignored;
    fs::remove(file, ignored);
    throw TlsError("Cannot write the key store " + file.string() + ": " + core::systemErrorText(error));
  }
}

std::shared_ptr<boost::asio::ssl::context> loadServerTlsContext(const fs::path& keyStore, const std::string& password) {
  if (!fs::exists(keyStore)) {
    log().info("No key store at %s; creating a self-signed certificate for localhost", keyStore.string().c_str());
    createSelfSignedKeyStore(keyStore, password);
  }
  FilePtr in(std::fopen(keyStore.c_str(), "rb"));
  if (!in) throw TlsError("Cannot read the key store " + keyStore.string());
  Pkcs12Ptr store(d2i_PKCS12_fp(in.get(), nullptr));
  check(store != nullptr, "The key store " + keyStore.string() + " is no PKCS#12 file");
  EVP_PKEY* rawKey = nullptr;
  X509* rawCert = nullptr;
  STACK_OF(X509)* rawChain = nullptr;
  check(PKCS12_parse(store.get(), password.c_str(), &rawKey, &rawCert, &rawChain) == 1,
        "Cannot open the key store " + keyStore.string() + " (wrong password?)");
  // A successful parse hands all three objects to the caller, so they get owners before anything
  // can throw. Key and certificate may still be null, when the store holds none.
  KeyPtr key(rawKey);
  CertPtr cert(rawCert);
  ChainPtr chain(rawChain);
  if (!key || !cert) throw TlsError("The key store " + keyStore.string() + " holds no key with a certificate");

  auto context = std::make_shared<boost::asio::ssl::context>(boost::asio::ssl::context::tls_server);
  context->set_options(boost::asio::ssl::context::default_workarounds | boost::asio::ssl::context::no_sslv2 |
                       boost::asio::ssl::context::no_sslv3 | boost::asio::ssl::context::no_tlsv1 |
                       boost::asio::ssl::context::no_tlsv1_1 | boost::asio::ssl::context::single_dh_use);
  SSL_CTX* native = context->native_handle();
  // The context takes its own references to certificate, key and chain, so the local owners may
  // release theirs on return.
  check(SSL_CTX_use_certificate(native, cert.get()) == 1, "Cannot use the key store's certificate");
  check(SSL_CTX_use_PrivateKey(native, key.get()) == 1, "Cannot use the key store's key");
  // `chain` is null when the store holds no further certificates, and the loop is then skipped.
  for (int i = 0; chain && i < sk_X509_num(chain.get()); ++i) {
    check(SSL_CTX_add1_chain_cert(native, sk_X509_value(chain.get(), i)) == 1, "Cannot use the certificate chain");
  }
  check(SSL_CTX_check_private_key(native) == 1, "The key store's key does not fit its certificate");
  return context;
}

}  // namespace tavo::http
