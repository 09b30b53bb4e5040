#pragma once

#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

namespace tcpsrv::test {

// A PostgreSQL primary and a streaming standby made from it by
// pg_basebackup, each on a port of its own on 127.0.0.1, in a folder of
// their own, run with the binaries of the test server (TCPSRV_TEST_PG_CTL).
// The primary waits for the standby's flush of every commit
// (synchronous_standby_names names it). Every process they run carries the
// test run's marker; whatever still runs is stopped when the object goes.
class ReplicatedPostgres {
public:
    enum Node { Primary, Standby };

    ReplicatedPostgres();
    ~ReplicatedPostgres();
    ReplicatedPostgres(const ReplicatedPostgres&) = delete;
    ReplicatedPostgres& operator=(const ReplicatedPostgres&) = delete;

    static bool available();

    // Makes and starts both, gives the primary a fresh shop database of that
    // name (role tcpsrv), and waits until the standby replicates
    // synchronously. False with the reason.
    bool start(const QString& database, QString* why);

    quint16 port(Node node) const { return nodes_[node].port; }
    // The shop on both hosts, the one given first.
    QString shopString(Node first) const;
    // The shop on one host only.
    QString shopStringOn(Node node) const;

    // pg_ctl on a node ("stop -m fast", "promote"), without waiting:
    // finished() tells when it has ended and result() its failure (empty
    // when it worked).
    void begin(Node node, const QString& arguments);
    bool finished();
    QString result();

private:
    struct Place {
        QString folder; // socket folder; the cluster is in folder/data
        quint16 port = 0;
        bool started = false;
    };
    QString data(Node node) const { return nodes_[node].folder + QStringLiteral("/data"); }
    QStringList pgCtl(Node node, const QString& arguments) const;
    // Runs a program of the server's binaries as the server's account and
    // waits; the failure, empty when it worked.
    QString runTool(const QStringList& command, int timeoutMs = 120000) const;
    bool makeFolder(const QString& path, QString* why) const;
    bool appendSettings(Node node, const QString& lines, QString* why) const;
    QString adminString(Node node) const;

    QTemporaryDir root_;
    QString binaries_;
    QStringList runAs_; // "runuser -u postgres --" where the tests run as root
    QString owner_;
    Place nodes_[2];
    QString database_;
    QProcess control_;
    QString controlWhat_;
    Node controlNode_ = Primary;
};

} // namespace tcpsrv::test
