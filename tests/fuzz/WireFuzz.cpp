// libFuzzer target for everything a client's bytes reach before any database
// or file work: the framer, the Big5 decoder, the dispatcher's checks of the
// login and the header, and the argument handling of the server commands.
#include "commands/ServerCommands.h"
#include "logs/LogHub.h"
#include "protocol/CommandTable.h"
#include "protocol/ConnectionSlot.h"
#include "protocol/Dispatcher.h"
#include "protocol/MessageFramer.h"
#include "protocol/ServiceContext.h"
#include "text/Big5.h"
#include "text/ControlChars.h"

#include <QByteArray>
#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

using namespace tcpsrv;

namespace {

// One service without a database or a client socket: every reply goes
// nowhere, and commands that need the database take their failure path.
// Only commands that touch no file but the per-user settings are fuzzed here;
// file and program commands would act on the machine itself.
struct Wire {
    // The settings commands write their file with a flush to disk each time;
    // in memory (where the machine has it) that costs nothing, and the
    // target runs many times faster.
    QTemporaryDir config{QFileInfo(QStringLiteral("/dev/shm")).isWritable()
                             ? QStringLiteral("/dev/shm/tcpsrv-wire-fuzz-XXXXXX")
                             : QDir::tempPath() + QStringLiteral("/tcpsrv-wire-fuzz-XXXXXX")};
    ServiceContext context;
    CommandTable table;
    Dispatcher dispatcher{context, table};
    ConnectionSlot slot{1, 4096};

    Wire() {
        qputenv("XDG_CONFIG_HOME", config.path().toLocal8Bit());
        LogHub::instance().setHeadless(false);
        registerServerCommands(table);
    }
};

Wire& wire() {
    // Kept for the whole run (the service's objects may still be in use
    // while statics go); its settings folder goes when the run ends.
    static Wire* w = [] {
        auto* made = new Wire();
        std::atexit([] { QDir(wire().config.path()).removeRecursively(); });
        return made;
    }();
    return *w;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Wire& w = wire();
    const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));

    // The decoder on its own, and the log's escaping of what it gives.
    const QString decoded = fromBig5(bytes);
    (void)toBig5(decoded);
    (void)escapeControlCharacters(decoded);
    (void)Dispatcher::maskedForLog(decoded);

    // The stream cut in two pieces where the first byte says.
    MessageFramer framer(4096);
    const qsizetype cut = size > 0 ? static_cast<qsizetype>(data[0]) % (bytes.size() + 1) : 0;
    QList<QByteArray> messages = framer.feed(bytes.left(cut)).messages;
    messages += framer.feed(bytes.mid(cut)).messages;

    for (const QByteArray& message : messages) {
        // Every message once logged in (the commands' arguments) and the
        // login itself when the message is one.
        w.context.console.ConnectionPassword = QStringLiteral("9416");
        w.slot.setLoginTag(QStringLiteral("9416"));
        QString reply;
        w.dispatcher.ExecMsg(fromBig5(message), w.slot, &reply);
    }
    return 0;
}
