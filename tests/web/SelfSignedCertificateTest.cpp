/*
 * Checks that makeSelfSignedCertificate writes a PEM certificate and key that only their owner may
 * read and write. The certificate must be self-signed, carry the given host name as its common
 * name, and list that name, the given address and loopback as alternative names. It must stay
 * valid for more than five years and come with a 2048-bit RSA private key. Writing into a folder
 * that does not exist must give false, with the path in the reason.
 */
#include "web/SelfSignedCertificate.h"

#include <QFile>
#include <QHostAddress>
#include <QSslCertificate>
#include <QSslKey>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace tcpsrv;

namespace {

TEST(SelfSignedCertificate, MadeForTheMachineAndKeptForItsOwnerOnly) {
    QTemporaryDir dir;
    const QString cert = dir.filePath(QStringLiteral("web-cert.pem"));
    const QString key = dir.filePath(QStringLiteral("web-key.pem"));
    QString why;
    ASSERT_TRUE(
        makeSelfSignedCertificate(cert, key, QStringLiteral("till-1"), QStringLiteral("192.0.2.10"), &why))
        << why.toStdString();
    // Mode 0600.
    const QFileDevice::Permissions others = QFileDevice::ReadGroup | QFileDevice::WriteGroup |
                                            QFileDevice::ExeGroup | QFileDevice::ReadOther |
                                            QFileDevice::WriteOther | QFileDevice::ExeOther;
    for (const QString& file : {cert, key}) {
        const QFileDevice::Permissions p = QFile::permissions(file);
        // Among the owner bits, exactly read and write must be set, with no execute.
        EXPECT_EQ(p & (QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner),
                  QFileDevice::ReadOwner | QFileDevice::WriteOwner)
            << file.toStdString();
        EXPECT_EQ(p & others, QFileDevice::Permissions()) << file.toStdString();
    }

    const QList<QSslCertificate> certs = QSslCertificate::fromPath(cert);
    ASSERT_EQ(certs.size(), 1);
    const QSslCertificate& c = certs.first();
    EXPECT_TRUE(c.isSelfSigned());
    EXPECT_EQ(c.subjectInfo(QSslCertificate::CommonName), QStringList{QStringLiteral("till-1")});
    // The expiry must lie more than five years after the moment of the test.
    EXPECT_GT(c.expiryDate(), QDateTime::currentDateTime().addYears(5));
    const auto names = c.subjectAlternativeNames();
    EXPECT_TRUE(names.values(QSsl::IpAddressEntry).contains(QStringLiteral("192.0.2.10")));
    EXPECT_TRUE(names.values(QSsl::IpAddressEntry).contains(QStringLiteral("127.0.0.1")));
    EXPECT_TRUE(names.values(QSsl::DnsEntry).contains(QStringLiteral("till-1")));

    QFile k(key);
    ASSERT_TRUE(k.open(QIODevice::ReadOnly));
    // Reading the file as an RSA key in PEM gives a null key if it holds another type or format.
    const QSslKey privateKey(&k, QSsl::Rsa, QSsl::Pem);
    ASSERT_FALSE(privateKey.isNull());
    EXPECT_EQ(privateKey.type(), QSsl::PrivateKey);
    EXPECT_EQ(privateKey.length(), 2048);
}

TEST(SelfSignedCertificate, AnUnwritableFolderIsAFailureWithItsReason) {
    QString why;
    EXPECT_FALSE(makeSelfSignedCertificate(QStringLiteral("/nonexistent/web-cert.pem"),
                                           QStringLiteral("/nonexistent/web-key.pem"),
                                           QStringLiteral("till-1"), QString(), &why));
    // The reason must name the folder where writing failed.
    EXPECT_TRUE(why.contains(QStringLiteral("/nonexistent/"))) << why.toStdString();
}

} // namespace
