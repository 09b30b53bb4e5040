/*
 * Builds a self-signed X.509 certificate with OpenSSL and writes it and its private key as
 * owner-only PEM files. Every OpenSSL object sits in a unique_ptr with its matching free function,
 * so each early return releases whatever was made so far. The key is generated, the certificate
 * filled in and signed, and both are serialised into memory BIOs before anything touches the disk.
 * The key file is written first.
 */
#include "web/SelfSignedCertificate.h"

#include <QFile>
#include <QHostAddress>

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/rsa.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <memory>

namespace tcpsrv {

namespace {

// Turns an OpenSSL free function into a deleter type for unique_ptr.
template <typename T, void (*Free)(T*)> struct Deleter {
    void operator()(T* p) const { Free(p); }
};
using KeyPtr = std::unique_ptr<EVP_PKEY, Deleter<EVP_PKEY, EVP_PKEY_free>>;
using CertPtr = std::unique_ptr<X509, Deleter<X509, X509_free>>;
using BioPtr = std::unique_ptr<BIO, Deleter<BIO, BIO_free_all>>;
using ExtPtr = std::unique_ptr<X509_EXTENSION, Deleter<X509_EXTENSION, X509_EXTENSION_free>>;

QByteArray bioBytes(BIO* bio) {
    char* data = nullptr;
    // The pointer belongs to the BIO, so the bytes are copied out before the BIO is freed.
    const long size = BIO_get_mem_data(bio, &data);
    return QByteArray(data, static_cast<qsizetype>(size));
}

bool writePrivate(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate)) return false;
    // Owner only, before anything is written.
    if (!f.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner)) return false;
    return f.write(bytes) == bytes.size() && f.flush();
}

} // namespace

bool makeSelfSignedCertificate(const QString& certFile, const QString& keyFile, const QString& hostName,
                               const QString& address, QString* why) {
    auto fail = [why](const QString& text) {
        if (why) *why = text;
        return false;
    };
    KeyPtr key(EVP_RSA_gen(2048));
    if (!key) return fail(QStringLiteral("cannot make an RSA key"));
    CertPtr cert(X509_new());
    if (!cert) return fail(QStringLiteral("cannot make a certificate"));
    // The value 2 means X.509 version 3, which the subject alternative name extension requires.
    X509_set_version(cert.get(), 2);
    unsigned char serial[16];
    RAND_bytes(serial, sizeof serial);
    // Clearing the top bit keeps the 128-bit random serial positive, since a DER INTEGER whose
    // first bit is set reads as negative.
    serial[0] &= 0x7f;
    BIGNUM* number = BN_bin2bn(serial, sizeof serial, nullptr);
    BN_to_ASN1_INTEGER(number, X509_get_serialNumber(cert.get()));
    BN_free(number);
    // The certificate is valid from an hour ago, so a client whose clock runs a little behind
    // still accepts it, and for ten years after now.
    X509_gmtime_adj(X509_getm_notBefore(cert.get()), -3600);
    X509_gmtime_adj(X509_getm_notAfter(cert.get()), 10L * 365 * 24 * 3600);
    X509_set_pubkey(cert.get(), key.get());
    X509_NAME* name = X509_get_subject_name(cert.get());
    // commonName is at most 64 characters in X.509, so the name is cut to 64 bytes; an empty host
    // name falls back to "tcpsrv".
    const QByteArray cn = (hostName.isEmpty() ? QStringLiteral("tcpsrv") : hostName).toUtf8().left(64);
    X509_NAME_add_entry_by_txt(name, "O", MBSTRING_UTF8, reinterpret_cast<const unsigned char*>("tcpsrv"), -1,
                               -1, 0);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_UTF8,
                               reinterpret_cast<const unsigned char*>(cn.constData()), -1, -1, 0);
    // The issuer is the subject itself, which makes the certificate self-signed.
    X509_set_issuer_name(cert.get(), name);
    QString names = QStringLiteral("DNS:localhost,IP:127.0.0.1");
    if (!hostName.isEmpty()) names += QStringLiteral(",DNS:") + hostName;
    const QHostAddress bound(address);
    if (!bound.isNull() && bound != QHostAddress(QHostAddress::AnyIPv4) &&
        bound != QHostAddress(QHostAddress::Any))
        names += QStringLiteral(",IP:") + bound.toString();
    X509V3_CTX context;
    X509V3_set_ctx_nodb(&context);
    X509V3_set_ctx(&context, cert.get(), cert.get(), nullptr, nullptr, 0);
    ExtPtr san(X509V3_EXT_conf_nid(nullptr, &context, NID_subject_alt_name, names.toLatin1().constData()));
    // A name list OpenSSL cannot parse leaves the certificate without the extension instead of
    // failing the whole call.
    if (san) X509_add_ext(cert.get(), san.get(), -1);
    if (X509_sign(cert.get(), key.get(), EVP_sha256()) == 0)
        return fail(QStringLiteral("cannot sign the certificate"));

    BioPtr keyBio(BIO_new(BIO_s_mem()));
    BioPtr certBio(BIO_new(BIO_s_mem()));
    if (!keyBio || !certBio ||
        !PEM_write_bio_PrivateKey(keyBio.get(), key.get(), nullptr, nullptr, 0, nullptr, nullptr) ||
        !PEM_write_bio_X509(certBio.get(), cert.get()))
        return fail(QStringLiteral("cannot write the certificate as PEM"));
    // The certificate file is written only after its key was, so a failure here leaves no
    // certificate without a key beside it.
    if (!writePrivate(keyFile, bioBytes(keyBio.get())))
        return fail(QStringLiteral("cannot write ") + keyFile);
    if (!writePrivate(certFile, bioBytes(certBio.get())))
        return fail(QStringLiteral("cannot write ") + certFile);
    return true;
}

} // namespace tcpsrv
