#pragma once

#include <QString>

#include <functional>
#include <optional>

namespace tcpsrv {

// A sheet of paper in twips (1/1440 inch).
struct PaperTwips {
    int width = 0;
    int height = 0;
    bool operator==(const PaperTwips&) const = default;
};

// The 80 mm roll, 150 mm long: the paper when a queue names none.
PaperTwips rollPaper();

// The paper a CUPS queue prints on by default (CUPS' default media of the
// destination); the roll when CUPS names no size or knows no such queue.
// Asked once per queue and kept for the rest of the run, so composing a
// page costs no round trip to the scheduler after the first. Any thread.
PaperTwips queuePaper(const QString& queue);

// Tests answer for CUPS (empty restores it); what was kept is forgotten.
void setPaperLookupForTesting(std::function<std::optional<PaperTwips>(const QString& queue)> lookup);

} // namespace tcpsrv
