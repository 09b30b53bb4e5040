#pragma once

#include <QString>

namespace tcpsrv {

class RawPort;

// The common opening of every raw job: only an LPT/COM name that can be
// opened now gets a job. Otherwise the operator is told "連接埠無法使用:"
// (port cannot be used) with the name, under the entry point's label.
bool openJobPort(RawPort& port, const QString& portName, const QString& label);

} // namespace tcpsrv
