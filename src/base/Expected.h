#pragma once

#include "base/ErrorRecord.h"

#include <utility>
#include <variant>

namespace tcpsrv {

// The value a routine gives back, or the failure that kept it from giving
// one. Tests as true when it holds the value.
template <class T> class Expected {
public:
    Expected(T value) : state_(std::in_place_index<0>, std::move(value)) {}
    Expected(OpError error) : state_(std::in_place_index<1>, std::move(error)) {}

    bool has_value() const { return state_.index() == 0; }
    explicit operator bool() const { return has_value(); }

    T& value() & { return std::get<0>(state_); }
    const T& value() const& { return std::get<0>(state_); }
    T&& value() && { return std::get<0>(std::move(state_)); }
    T& operator*() & { return value(); }
    const T& operator*() const& { return value(); }
    T&& operator*() && { return std::move(*this).value(); }
    T* operator->() { return &value(); }
    const T* operator->() const { return &value(); }
    T value_or(T fallback) const& { return has_value() ? value() : std::move(fallback); }

    const OpError& error() const& { return std::get<1>(state_); }
    OpError&& error() && { return std::get<1>(std::move(state_)); }

private:
    std::variant<T, OpError> state_;
};

// Success or the failure, for a routine that gives nothing back.
template <> class Expected<void> {
public:
    Expected() = default;
    Expected(OpError error) : failed_(true), error_(std::move(error)) {}

    bool has_value() const { return !failed_; }
    explicit operator bool() const { return has_value(); }
    const OpError& error() const& { return error_; }
    OpError&& error() && { return std::move(error_); }

private:
    bool failed_ = false;
    OpError error_;
};

} // namespace tcpsrv
