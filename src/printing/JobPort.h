#pragma once

#include <QString>

#include <functional>

namespace tcpsrv {

class RawPort;

// The common opening of every raw job: only an LPT/COM name that can be
// opened now gets a job. Otherwise the operator is told "連接埠無法使用:"
// (port cannot be used) with the name, under the entry point's label.
bool openJobPort(RawPort& port, const QString& portName, const QString& label);

// Runs the body of a raw job on its open port. A port that refuses bytes or
// a failed statement ends the job with the one error entry of the entry
// point (its label); the result is then false.
bool runGuardedJob(const QString& label, const std::function<bool()>& body);

} // namespace tcpsrv
