/*
 * Finds the paper a print queue uses and keeps it for the rest of the run. queuePaper checks a
 * process-wide cache under its mutex, then asks the test lookup when one is set and CUPS
 * otherwise, and falls back to the roll. It stores whatever it returns, the fallback included.
 * setPaperLookupForTesting swaps the lookup and empties the cache under the same mutex.
 */
#include "printing/page/PaperSizes.h"

#include <QHash>
#include <QMutex>

#include <cups/cups.h>

namespace tcpsrv {

namespace {

// Shared by every thread. An empty lookup means CUPS is asked.
struct PaperCache {
    QMutex mutex;
    QHash<QString, PaperTwips> kept;
    std::function<std::optional<PaperTwips>(const QString&)> lookup;
};

PaperCache& cache() {
    static PaperCache instance;
    return instance;
}

// Hundredths of a millimetre, as CUPS gives media sizes, in twips.
int twipsOf(int hundredthsOfMm) {
    // 1440LL makes the product 64-bit, so large sizes cannot overflow int. The division truncates:
    // 8000 (80 mm) gives 11520000 / 2540 = 4535.
    return static_cast<int>(hundredthsOfMm * 1440LL / 2540);
}

std::optional<PaperTwips> askCups(const QString& queue) {
    if (queue.isEmpty()) return std::nullopt;
    cups_dest_t* dest = cupsGetNamedDest(CUPS_HTTP_DEFAULT, queue.toUtf8().constData(), nullptr);
    if (!dest) return std::nullopt;
    std::optional<PaperTwips> paper;
    if (cups_dinfo_t* info = cupsCopyDestInfo(CUPS_HTTP_DEFAULT, dest)) {
        cups_size_t size{};
        if (cupsGetDestMediaDefault(CUPS_HTTP_DEFAULT, dest, info, 0, &size) && size.width > 0 &&
            size.length > 0)
            paper = PaperTwips{twipsOf(size.width), twipsOf(size.length)};
        cupsFreeDestInfo(info);
    }
    cupsFreeDests(1, dest);
    return paper;
}

} // namespace

PaperTwips rollPaper() {
    return {4535, 8505};
}

PaperTwips queuePaper(const QString& queue) {
    PaperCache& c = cache();
    QMutexLocker lock(&c.mutex);
    // The lock stays held through the lookup below, so threads asking at the same time wait
    // instead of asking CUPS twice.
    if (const auto it = c.kept.constFind(queue); it != c.kept.constEnd()) return *it;
    const std::optional<PaperTwips> found = c.lookup ? c.lookup(queue) : askCups(queue);
    const PaperTwips paper = found.value_or(rollPaper());
    // A fallback is kept too, so a queue CUPS did not know stays on the roll until the cache is
    // cleared.
    c.kept.insert(queue, paper);
    return paper;
}

void setPaperLookupForTesting(std::function<std::optional<PaperTwips>(const QString&)> lookup) {
    PaperCache& c = cache();
    QMutexLocker lock(&c.mutex);
    c.lookup = std::move(lookup);
    c.kept.clear();
}

} // namespace tcpsrv
