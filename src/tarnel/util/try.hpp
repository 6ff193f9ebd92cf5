#pragma once
// Error propagation for `Result<T>` and `Status`: on failure the enclosing
// function returns the error unchanged (as `std::unexpected<Error>`, which
// converts to any `Result<U>` or `Status`). Sites that wrap or convert the
// error stay written out.
//
//   TARNEL_TRY(check(x));                       // a Status or a Result whose value is not needed
//   TARNEL_ASSIGN_OR_RETURN(auto n, read(v));   // declares `n` from the value
//   TARNEL_ASSIGN_OR_RETURN(out.n, read(v));    // assigns an existing lvalue
//   TARNEL_ASSIGN_OR_RETURN(auto&& n, read(v)); // binds the value in place, without a move
//
// TARNEL_ASSIGN_OR_RETURN expands to several statements (it declares its
// left side in the enclosing scope): give it braces under an `if`.
// Plain macros rather than statement expressions, so they stay standard C++.
#include <utility>

#include "tarnel/util/error.hpp"

#define TARNEL_TRY_CONCAT_INNER(a, b) a##b
#define TARNEL_TRY_CONCAT(a, b) TARNEL_TRY_CONCAT_INNER(a, b)

#define TARNEL_TRY(...)                                                                        \
    do {                                                                                       \
        auto&& tarnel_try_result_ = (__VA_ARGS__);                                             \
        if (!tarnel_try_result_)                                                               \
            return std::unexpected(std::forward<decltype(tarnel_try_result_)>(tarnel_try_result_).error()); \
    } while (false)

#define TARNEL_ASSIGN_OR_RETURN(lhs, ...) \
    TARNEL_ASSIGN_OR_RETURN_IMPL(TARNEL_TRY_CONCAT(tarnel_try_value_, __LINE__), lhs, __VA_ARGS__)

#define TARNEL_ASSIGN_OR_RETURN_IMPL(tmp, lhs, ...)                   \
    auto tmp = (__VA_ARGS__);                                         \
    if (!tmp) return std::unexpected(std::move(tmp).error());         \
    lhs = std::move(*tmp)
