#pragma once

#include <QString>

namespace tcpsrv {

// Makes a self-signed certificate (RSA 2048, SHA-256, ten years, the
// machine's name and the bound address as its names) with OpenSSL's
// libcrypto, and writes it and its key as PEM files readable by their owner
// only. False with the reason.
bool makeSelfSignedCertificate(const QString& certFile, const QString& keyFile, const QString& hostName,
                               const QString& address, QString* why);

} // namespace tcpsrv
