/*
 * Carries either a value or an error out of a function. A function returns its value directly or
 * fail(error), and both convert to Result implicitly; the caller tests ok() before reading either
 * side. For void there is no value to hold, so an empty optional means success.
 */
#pragma once
// A small value-or-error type: failures cross module boundaries as values, never as exceptions.
#include <optional>
#include <string>
#include <utility>
#include <variant>

#include "engine/types/error.hpp"

namespace parvula {

// A type of its own keeps an error from being taken for a value, even where T could be built from
// E.
template <class E>
struct Failure {
    E error;
};

template <class E>
Failure<std::decay_t<E>> fail(E&& e) { return {std::forward<E>(e)}; }

template <class T, class E = Error>
class Result {
public:
    Result(T value) : v_(std::in_place_index<0>, std::move(value)) {}
    template <class F>
    Result(Failure<F> f) : v_(std::in_place_index<1>, E(std::move(f.error))) {}

    bool ok() const { return v_.index() == 0; }
    explicit operator bool() const { return ok(); }
    T& value() & { return std::get<0>(v_); }
    const T& value() const& { return std::get<0>(v_); }
    T&& value() && { return std::get<0>(std::move(v_)); }
    const E& error() const { return std::get<1>(v_); }
    E& error() { return std::get<1>(v_); }
    T* operator->() { return &value(); }
    const T* operator->() const { return &value(); }
    T& operator*() & { return value(); }
    const T& operator*() const& { return value(); }

private:
    std::variant<T, E> v_;
};

template <class E>
class Result<void, E> {
public:
    Result() = default;
    template <class F>
    Result(Failure<F> f) : err_(E(std::move(f.error))) {}

    bool ok() const { return !err_.has_value(); }
    explicit operator bool() const { return ok(); }
    // Valid only after a failure: dereferencing the empty optional of a success is undefined.
    const E& error() const { return *err_; }
    E& error() { return *err_; }

private:
    std::optional<E> err_;
};

}  // namespace parvula
