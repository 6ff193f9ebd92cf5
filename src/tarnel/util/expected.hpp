/*
 * Supplies `std::expected`, `std::unexpected`, `unexpect` and `bad_expected_access` when
 * `<version>` does not define `__cpp_lib_expected`. `expected<T, E>` keeps either a value or an
 * error in an anonymous union, and `has_` says which member is live. Each constructor builds
 * exactly one member with `construct_at`, and the destructor destroys that same member.
 * Assignments assign in place when both sides are in the same state; otherwise they go through
 * `reinit_value`/`reinit_error`. The void specialization stores only the error, so success is just
 * `has_ == true`.
 */
#pragma once
// std::expected and std::unexpected. The standard library provides them to
// g++; clang 14 (used only to build the fuzzers) lacks the language features
// libstdc++'s header asks for, so there the same interface comes from the
// small fallback below. Code spells std::expected either way.
#include <version>

#if defined(__cpp_lib_expected)
#include <expected>
#else

#include <exception>
#include <functional>
#include <initializer_list>
#include <memory>
#include <type_traits>
#include <utility>

// NOLINTBEGIN(cert-dcl58-cpp): only compiled where the standard library lacks these names.
namespace std {

// Declared ahead so that `is_unexpected` below can be specialized on `unexpected<E>` before the
// class body exists.
template <class E>
class unexpected;

namespace tarnel_detail {
// Used in the constraints of `expected`'s value constructor and value assignment, so an
// `unexpected<G>` argument reaches the error overloads instead of being taken as a value.
template <class T>
struct is_unexpected : false_type {};
template <class E>
struct is_unexpected<unexpected<E>> : true_type {};
}  // namespace tarnel_detail

// Declared ahead so the `void` specialization can be defined first; the general template derives
// from it.
template <class E>
class bad_expected_access;

// Common base for every error type, so one handler catching `bad_expected_access<void>` covers any
// `E`; `what()` is defined only here.
template <>
class bad_expected_access<void> : public exception {
public:
    [[nodiscard]] const char* what() const noexcept override { return "bad access to std::expected without expected value"; }
};

template <class E>
class bad_expected_access : public bad_expected_access<void> {
public:
    // Holds its own copy of the error; `expected::value()` throws this when it has no value.
    explicit bad_expected_access(E e) : error_(std::move(e)) {}
    E& error() & noexcept { return error_; }
    const E& error() const& noexcept { return error_; }
    E&& error() && noexcept { return std::move(error_); }
    const E&& error() const&& noexcept { return std::move(error_); }

private:
    E error_;
};

// The explicit default constructor keeps `{}` from converting to this tag, so an empty brace-init
// never selects the tagged constructors by accident.
struct unexpect_t {
    explicit unexpect_t() = default;
};
// Passed as the first argument of `expected(unexpect_t, args...)` to build the error in place; the
// monadic helpers below use it to carry an error into a new result type.
inline constexpr unexpect_t unexpect{};

template <class E>
class unexpected {
public:
    constexpr unexpected(const unexpected&) = default;
    constexpr unexpected(unexpected&&) = default;

    // The constraints keep another `unexpected` out, so the copy and move constructors are chosen,
    // and keep `in_place_t` out, so the tagged constructor is chosen.
    template <class Err = E>
        requires(!is_same_v<remove_cvref_t<Err>, unexpected> && !is_same_v<remove_cvref_t<Err>, in_place_t> &&
                 is_constructible_v<E, Err>)
    constexpr explicit unexpected(Err&& e) : error_(std::forward<Err>(e)) {}

    template <class... Args>
        requires is_constructible_v<E, Args...>
    constexpr explicit unexpected(in_place_t, Args&&... args) : error_(std::forward<Args>(args)...) {}

    constexpr unexpected& operator=(const unexpected&) = default;
    constexpr unexpected& operator=(unexpected&&) = default;

    constexpr const E& error() const& noexcept { return error_; }
    constexpr E& error() & noexcept { return error_; }
    constexpr const E&& error() const&& noexcept { return std::move(error_); }
    constexpr E&& error() && noexcept { return std::move(error_); }

    // `using std::swap` with an unqualified call lets argument-dependent lookup find a `swap`
    // declared for `E` and fall back to `std::swap` otherwise.
    constexpr void swap(unexpected& other) noexcept(is_nothrow_swappable_v<E>) {
        using std::swap;
        swap(error_, other.error_);
    }

    // Hidden friend that compares errors of possibly different types through `E`'s own `==`.
    template <class E2>
    friend constexpr bool operator==(const unexpected& x, const unexpected<E2>& y) {
        return x.error_ == y.error();
    }

private:
    E error_;
};

// Deduction guide: `unexpected(std::string("x"))` deduces `unexpected<std::string>`, because the
// argument decays to its value type.
template <class E>
unexpected(E) -> unexpected<E>;

template <class T, class E>
class expected;

namespace tarnel_detail {
// Lets the `operator==` against a plain value step aside when the right-hand operand is itself an
// `expected`.
template <class T>
struct is_expected : false_type {};
template <class T, class E>
struct is_expected<expected<T, E>> : true_type {};
}  // namespace tarnel_detail

template <class T, class E>
class expected {
public:
    using value_type = T;
    using error_type = E;
    using unexpected_type = unexpected<E>;
    // Keeps the error type: `expected<int, Error>::rebind<double>` is `expected<double, Error>`.
    template <class U>
    using rebind = expected<U, error_type>;

    // `construct_at` with no arguments value-initializes, so `expected<int, E>{}` holds 0. The
    // constructor exists only for default-constructible `T`.
    constexpr expected()
        requires is_default_constructible_v<T>
        : has_(true) {
        std::construct_at(std::addressof(val_));
    }

    // The union members have no constructors of their own, so the member that is live in `o` has
    // to be built explicitly.
    constexpr expected(const expected& o) : has_(o.has_) {
        if (has_) std::construct_at(std::addressof(val_), o.val_);
        else std::construct_at(std::addressof(unex_), o.unex_);
    }

    // `noexcept` only when both member moves are `noexcept`. `o` keeps its state and is left
    // holding a moved-from member.
    constexpr expected(expected&& o) noexcept(is_nothrow_move_constructible_v<T> &&
                                              is_nothrow_move_constructible_v<E>)
        : has_(o.has_) {
        if (has_) std::construct_at(std::addressof(val_), std::move(o.val_));
        else std::construct_at(std::addressof(unex_), std::move(o.unex_));
    }

    // Conversion from `expected<U, G>`. The constraints drop this overload whenever `T` could
    // itself be built from the whole `expected<U, G>`, so that case is left to the value
    // constructor. It is explicit unless both `U` and `G` convert implicitly.
    template <class U, class G>
        requires(!is_same_v<expected<U, G>, expected> && is_constructible_v<T, const U&> &&
                 is_constructible_v<E, const G&> && !is_constructible_v<T, expected<U, G>&> &&
                 !is_constructible_v<T, const expected<U, G>&> && !is_convertible_v<expected<U, G>&, T>)
    constexpr explicit(!is_convertible_v<const U&, T> || !is_convertible_v<const G&, E>)
        expected(const expected<U, G>& o)
        : has_(o.has_value()) {
        if (has_) std::construct_at(std::addressof(val_), *o);
        else std::construct_at(std::addressof(unex_), o.error());
    }

    // Same as the converting copy above, but the value or error is moved out of `o`.
    template <class U, class G>
        requires(!is_same_v<expected<U, G>, expected> && is_constructible_v<T, U> && is_constructible_v<E, G> &&
                 !is_constructible_v<T, expected<U, G>&> && !is_constructible_v<T, expected<U, G>> &&
                 !is_convertible_v<expected<U, G>, T>)
    constexpr explicit(!is_convertible_v<U, T> || !is_convertible_v<G, E>) expected(expected<U, G>&& o)
        : has_(o.has_value()) {
        if (has_) std::construct_at(std::addressof(val_), std::move(*o));
        else std::construct_at(std::addressof(unex_), std::move(o.error()));
    }

    // The value constructor, so `Result<int> r = 5;` succeeds directly. It excludes `in_place_t`,
    // `expected` and `unexpected` so those reach their own constructors, and it is explicit when
    // `U` does not convert implicitly to `T`.
    template <class U = T>
        requires(!is_same_v<remove_cvref_t<U>, in_place_t> && !is_same_v<remove_cvref_t<U>, expected> &&
                 !tarnel_detail::is_unexpected<remove_cvref_t<U>>::value && is_constructible_v<T, U>)
    constexpr explicit(!is_convertible_v<U, T>) expected(U&& v) : has_(true) {
        std::construct_at(std::addressof(val_), std::forward<U>(v));
    }

    // Starts in the error state. A `return fail("msg");` from a function returning `Result<T>`
    // arrives here or in the moving overload below.
    template <class G>
        requires is_constructible_v<E, const G&>
    constexpr explicit(!is_convertible_v<const G&, E>) expected(const unexpected<G>& u) : has_(false) {
        std::construct_at(std::addressof(unex_), u.error());
    }

    // `std::move(u).error()` picks the rvalue overload of `error()`, so the error is moved rather
    // than copied.
    template <class G>
        requires is_constructible_v<E, G>
    constexpr explicit(!is_convertible_v<G, E>) expected(unexpected<G>&& u) : has_(false) {
        std::construct_at(std::addressof(unex_), std::move(u).error());
    }

    template <class... Args>
        requires is_constructible_v<T, Args...>
    constexpr explicit expected(in_place_t, Args&&... args) : has_(true) {
        std::construct_at(std::addressof(val_), std::forward<Args>(args)...);
    }

    // Lets a `T` that takes an initializer list, such as a vector, be built in place:
    // `expected<std::vector<int>, E>(in_place, {1, 2})`.
    template <class U, class... Args>
        requires is_constructible_v<T, initializer_list<U>&, Args...>
    constexpr explicit expected(in_place_t, initializer_list<U> il, Args&&... args) : has_(true) {
        std::construct_at(std::addressof(val_), il, std::forward<Args>(args)...);
    }

    // Builds the error directly from `args`, with no `unexpected` in between.
    template <class... Args>
        requires is_constructible_v<E, Args...>
    constexpr explicit expected(unexpect_t, Args&&... args) : has_(false) {
        std::construct_at(std::addressof(unex_), std::forward<Args>(args)...);
    }

    constexpr ~expected() { destroy(); }

    // Four cases. Same state on both sides assigns the live member in place; a differing state
    // replaces the member through a reinit helper, which also flips `has_`.
    constexpr expected& operator=(const expected& o) {
        if (this == &o) return *this;
        if (has_ && o.has_) val_ = o.val_;
        else if (!has_ && !o.has_) unex_ = o.unex_;
        else if (o.has_) reinit_value(o.val_);
        else reinit_error(o.unex_);
        return *this;
    }

    // Same four cases as the copy assignment, moving out of `o`'s live member.
    constexpr expected& operator=(expected&& o) noexcept(is_nothrow_move_assignable_v<T> &&
                                                         is_nothrow_move_constructible_v<T> &&
                                                         is_nothrow_move_assignable_v<E> &&
                                                         is_nothrow_move_constructible_v<E>) {
        if (has_ && o.has_) val_ = std::move(o.val_);
        else if (!has_ && !o.has_) unex_ = std::move(o.unex_);
        else if (o.has_) reinit_value(std::move(o.val_));
        else reinit_error(std::move(o.unex_));
        return *this;
    }

    // Assigns into a held value, or replaces a held error with a value built from `v`.
    template <class U = T>
        requires(!is_same_v<expected, remove_cvref_t<U>> && !tarnel_detail::is_unexpected<remove_cvref_t<U>>::value &&
                 is_constructible_v<T, U> && is_assignable_v<T&, U>)
    constexpr expected& operator=(U&& v) {
        if (has_) val_ = std::forward<U>(v);
        else reinit_value(std::forward<U>(v));
        return *this;
    }

    // Replaces a held value with the error, or assigns over the error already held.
    template <class G>
    constexpr expected& operator=(const unexpected<G>& u) {
        if (has_) reinit_error(u.error());
        else unex_ = u.error();
        return *this;
    }

    template <class G>
    constexpr expected& operator=(unexpected<G>&& u) {
        if (has_) reinit_error(std::move(u).error());
        else unex_ = std::move(u).error();
        return *this;
    }

    // Destroys whichever member is live, builds a value from `args` and returns a reference to it.
    template <class... Args>
    constexpr T& emplace(Args&&... args) {
        destroy();
        std::construct_at(std::addressof(val_), std::forward<Args>(args)...);
        has_ = true;
        return val_;
    }

    // Built from the move constructor and move assignment alone, so every combination of states
    // works without separate cases.
    constexpr void swap(expected& o) noexcept(is_nothrow_move_constructible_v<T> && is_nothrow_swappable_v<T> &&
                                              is_nothrow_move_constructible_v<E> && is_nothrow_swappable_v<E>) {
        expected tmp(std::move(o));
        o = std::move(*this);
        *this = std::move(tmp);
    }
    friend constexpr void swap(expected& x, expected& y) noexcept(noexcept(x.swap(y))) { x.swap(y); }

    // Unchecked access: the caller must have tested `has_value()` or `bool` first, since these
    // read `val_` whatever `has_` says. `value()` is the checked form.
    constexpr const T* operator->() const noexcept { return std::addressof(val_); }
    constexpr T* operator->() noexcept { return std::addressof(val_); }
    constexpr const T& operator*() const& noexcept { return val_; }
    constexpr T& operator*() & noexcept { return val_; }
    constexpr const T&& operator*() const&& noexcept { return std::move(val_); }
    constexpr T&& operator*() && noexcept { return std::move(val_); }

    // Explicit, so `if (r)` works but `r` cannot be passed where a `bool` parameter is expected.
    constexpr explicit operator bool() const noexcept { return has_; }
    [[nodiscard]] constexpr bool has_value() const noexcept { return has_; }

    // Without a value, throws a `bad_expected_access<E>` that carries a copy of the error.
    constexpr const T& value() const& {
        if (!has_) throw bad_expected_access<E>(unex_);
        return val_;
    }
    constexpr T& value() & {
        // `as_const` makes the exception copy the error, so this object keeps its own.
        if (!has_) throw bad_expected_access<E>(as_const(unex_));
        return val_;
    }
    constexpr const T&& value() const&& {
        if (!has_) throw bad_expected_access<E>(std::move(unex_));
        return std::move(val_);
    }
    // Called on an rvalue, this moves the error into the exception, or the value out to the
    // caller.
    constexpr T&& value() && {
        if (!has_) throw bad_expected_access<E>(std::move(unex_));
        return std::move(val_);
    }

    // Precondition: `has_value()` is false. Nothing checks it.
    constexpr const E& error() const& noexcept { return unex_; }
    constexpr E& error() & noexcept { return unex_; }
    constexpr const E&& error() const&& noexcept { return std::move(unex_); }
    constexpr E&& error() && noexcept { return std::move(unex_); }

    // Returns a copy of the value, or `v` converted to `T` when there is none; the rvalue overload
    // moves the value out instead.
    template <class U>
    constexpr T value_or(U&& v) const& {
        return has_ ? val_ : static_cast<T>(std::forward<U>(v));
    }
    template <class U>
    constexpr T value_or(U&& v) && {
        return has_ ? std::move(val_) : static_cast<T>(std::forward<U>(v));
    }

    // `f` receives the value and must return an `expected` with the same error type. Given a
    // failed `Result<int>` and an `f` that returns `Result<std::string>`, the result is a
    // `Result<std::string>` holding the same `Error`, and `f` is never called.
    template <class F>
    constexpr auto and_then(F&& f) & { return and_then_of(*this, std::forward<F>(f)); }
    template <class F>
    constexpr auto and_then(F&& f) const& { return and_then_of(*this, std::forward<F>(f)); }
    template <class F>
    constexpr auto and_then(F&& f) && { return and_then_of(std::move(*this), std::forward<F>(f)); }
    // `f` receives the error and returns the new result type. When there is a value, the value is
    // copied or moved into that type and `f` is not called.
    template <class F>
    constexpr auto or_else(F&& f) & { return or_else_of(*this, std::forward<F>(f)); }
    template <class F>
    constexpr auto or_else(F&& f) const& { return or_else_of(*this, std::forward<F>(f)); }
    template <class F>
    constexpr auto or_else(F&& f) && { return or_else_of(std::move(*this), std::forward<F>(f)); }
    // Wraps `f`'s return value in `expected<U, E>`; an `f` returning `void` gives `expected<void,
    // E>`. An error passes through unchanged.
    template <class F>
    constexpr auto transform(F&& f) & { return transform_of(*this, std::forward<F>(f)); }
    template <class F>
    constexpr auto transform(F&& f) const& { return transform_of(*this, std::forward<F>(f)); }
    template <class F>
    constexpr auto transform(F&& f) && { return transform_of(std::move(*this), std::forward<F>(f)); }
    // Maps only the error with `f`; a value is carried into `expected<T, G>` unchanged.
    template <class F>
    constexpr auto transform_error(F&& f) & { return transform_error_of(*this, std::forward<F>(f)); }
    template <class F>
    constexpr auto transform_error(F&& f) const& { return transform_error_of(*this, std::forward<F>(f)); }
    template <class F>
    constexpr auto transform_error(F&& f) && { return transform_error_of(std::move(*this), std::forward<F>(f)); }

    // Unequal when exactly one side holds a value; otherwise the values are compared, or else the
    // errors. `!is_void_v<T2>` leaves comparison with `expected<void, ...>` out.
    template <class T2, class E2>
        requires(!is_void_v<T2>)
    friend constexpr bool operator==(const expected& x, const expected<T2, E2>& y) {
        if (x.has_value() != y.has_value()) return false;
        return x.has_value() ? static_cast<bool>(*x == *y) : static_cast<bool>(x.error() == y.error());
    }
    // True only when `x` holds a value equal to `v`; a failed `x` never equals a plain value.
    template <class T2>
        requires(!tarnel_detail::is_expected<T2>::value)
    friend constexpr bool operator==(const expected& x, const T2& v) {
        return x.has_value() && static_cast<bool>(*x == v);
    }
    // True only when `x` is failed and its error equals `e`'s error.
    template <class E2>
    friend constexpr bool operator==(const expected& x, const unexpected<E2>& e) {
        return !x.has_value() && static_cast<bool>(x.error() == e.error());
    }

private:
    // `Self` is deduced as an lvalue, const lvalue or rvalue `expected`.
    // `*std::forward<Self>(self)` therefore has the matching reference category, and the value is
    // moved into `f` only when `and_then` was called on an rvalue.
    template <class Self, class F>
    static constexpr auto and_then_of(Self&& self, F&& f) {
        using U = remove_cvref_t<invoke_result_t<F, decltype(*std::forward<Self>(self))>>;
        if (self.has_value()) return std::invoke(std::forward<F>(f), *std::forward<Self>(self));
        // `U` is `f`'s return type, so the error is rebuilt in that type with the `unexpect` tag.
        return U(unexpect, std::forward<Self>(self).error());
    }
    template <class Self, class F>
    static constexpr auto or_else_of(Self&& self, F&& f) {
        using G = remove_cvref_t<invoke_result_t<F, decltype(std::forward<Self>(self).error())>>;
        // `G` is `f`'s return type, so the value is rebuilt in that type with the `in_place` tag.
        if (self.has_value()) return G(in_place, *std::forward<Self>(self));
        return std::invoke(std::forward<F>(f), std::forward<Self>(self).error());
    }
    template <class Self, class F>
    static constexpr auto transform_of(Self&& self, F&& f) {
        using U = remove_cv_t<invoke_result_t<F, decltype(*std::forward<Self>(self))>>;
        // A `void`-returning `f` is still called for its effects, and success is reported as
        // `expected<void, E>`.
        if constexpr (is_void_v<U>) {
            if (!self.has_value()) return expected<U, E>(unexpect, std::forward<Self>(self).error());
            std::invoke(std::forward<F>(f), *std::forward<Self>(self));
            return expected<U, E>();
        } else {
            if (!self.has_value()) return expected<U, E>(unexpect, std::forward<Self>(self).error());
            return expected<U, E>(in_place, std::invoke(std::forward<F>(f), *std::forward<Self>(self)));
        }
    }
    template <class Self, class F>
    static constexpr auto transform_error_of(Self&& self, F&& f) {
        using G = remove_cv_t<invoke_result_t<F, decltype(std::forward<Self>(self).error())>>;
        if (self.has_value()) return expected<T, G>(in_place, *std::forward<Self>(self));
        return expected<T, G>(unexpect, std::invoke(std::forward<F>(f), std::forward<Self>(self).error()));
    }

    // Destroys only the member selected by `has_`; the other one was never constructed.
    constexpr void destroy() {
        if (has_) std::destroy_at(std::addressof(val_));
        else std::destroy_at(std::addressof(unex_));
    }
    // The new member is built aside first, so a throwing constructor leaves
    // the old one in place.
    template <class U>
    constexpr void reinit_value(U&& v) {
        T tmp(std::forward<U>(v));
        // The old error is destroyed only after `tmp` has been built. From here on the steps are
        // the value's move construction and the flag update.
        std::destroy_at(std::addressof(unex_));
        std::construct_at(std::addressof(val_), std::move(tmp));
        // `has_` flips last, once the new member is in place, so the destructor always matches the
        // member that is live.
        has_ = true;
    }
    template <class G>
    constexpr void reinit_error(G&& g) {
        E tmp(std::forward<G>(g));
        std::destroy_at(std::addressof(val_));
        std::construct_at(std::addressof(unex_), std::move(tmp));
        has_ = false;
    }

    // Neither member is built by default; every constructor sets `has_` and constructs exactly the
    // member it names.
    union {
        T val_;
        E unex_;
    };
    bool has_;
};

// Specialization for a `void` value (`Status` in error.hpp). `has_ == true` means success, and
// only the error lives in storage.
template <class T, class E>
    requires is_void_v<T>
class expected<T, E> {
public:
    using value_type = T;
    using error_type = E;
    using unexpected_type = unexpected<E>;
    template <class U>
    using rebind = expected<U, error_type>;

    // A default-constructed object is a success.
    constexpr expected() noexcept : has_(true) {}

    // Only the error needs copying; success carries no data.
    constexpr expected(const expected& o) : has_(o.has_) {
        if (!has_) std::construct_at(std::addressof(unex_), o.unex_);
    }
    constexpr expected(expected&& o) noexcept(is_nothrow_move_constructible_v<E>) : has_(o.has_) {
        if (!has_) std::construct_at(std::addressof(unex_), std::move(o.unex_));
    }

    // `!is_same_v<G, E>` leaves conversion from the same type to the copy and move constructors.
    template <class U, class G>
        requires(is_void_v<U> && !is_same_v<G, E> && is_constructible_v<E, const G&>)
    constexpr explicit(!is_convertible_v<const G&, E>) expected(const expected<U, G>& o) : has_(o.has_value()) {
        if (!has_) std::construct_at(std::addressof(unex_), o.error());
    }
    template <class U, class G>
        requires(is_void_v<U> && !is_same_v<G, E> && is_constructible_v<E, G>)
    constexpr explicit(!is_convertible_v<G, E>) expected(expected<U, G>&& o) : has_(o.has_value()) {
        if (!has_) std::construct_at(std::addressof(unex_), std::move(o.error()));
    }

    template <class G>
        requires is_constructible_v<E, const G&>
    constexpr explicit(!is_convertible_v<const G&, E>) expected(const unexpected<G>& u) : has_(false) {
        std::construct_at(std::addressof(unex_), u.error());
    }
    template <class G>
        requires is_constructible_v<E, G>
    constexpr explicit(!is_convertible_v<G, E>) expected(unexpected<G>&& u) : has_(false) {
        std::construct_at(std::addressof(unex_), std::move(u).error());
    }

    // `in_place` for a void value simply means success.
    constexpr explicit expected(in_place_t) noexcept : has_(true) {}

    template <class... Args>
        requires is_constructible_v<E, Args...>
    constexpr explicit expected(unexpect_t, Args&&... args) : has_(false) {
        std::construct_at(std::addressof(unex_), std::forward<Args>(args)...);
    }

    constexpr ~expected() {
        if (!has_) std::destroy_at(std::addressof(unex_));
    }

    constexpr expected& operator=(const expected& o) {
        if (this == &o) return *this;
        // Shared with the assignment from `unexpected`: passing `has` as `false` forces the error
        // path.
        assign_from(o.has_, o.unex_);
        return *this;
    }
    // When `o` succeeded, any held error is dropped. Otherwise the error is constructed into empty
    // storage or move-assigned over the existing one.
    constexpr expected& operator=(expected&& o) noexcept(is_nothrow_move_constructible_v<E> &&
                                                         is_nothrow_move_assignable_v<E>) {
        if (o.has_) {
            emplace();
        } else if (has_) {
            std::construct_at(std::addressof(unex_), std::move(o.unex_));
            has_ = false;
        } else {
            unex_ = std::move(o.unex_);
        }
        return *this;
    }
    template <class G>
    constexpr expected& operator=(const unexpected<G>& u) {
        assign_from(false, u.error());
        return *this;
    }
    template <class G>
    constexpr expected& operator=(unexpected<G>&& u) {
        // From success the error must be constructed, because no `E` exists yet; from failure it
        // is assigned.
        if (has_) {
            std::construct_at(std::addressof(unex_), std::move(u).error());
            has_ = false;
        } else {
            unex_ = std::move(u).error();
        }
        return *this;
    }

    // Switches to success, destroying the error if there is one; it does nothing when already
    // successful.
    constexpr void emplace() noexcept {
        if (!has_) {
            std::destroy_at(std::addressof(unex_));
            has_ = true;
        }
    }

    // Moves through a temporary, as in the general template.
    constexpr void swap(expected& o) noexcept(is_nothrow_move_constructible_v<E> && is_nothrow_swappable_v<E>) {
        expected tmp(std::move(o));
        o = std::move(*this);
        *this = std::move(tmp);
    }
    friend constexpr void swap(expected& x, expected& y) noexcept(noexcept(x.swap(y))) { x.swap(y); }

    constexpr explicit operator bool() const noexcept { return has_; }
    [[nodiscard]] constexpr bool has_value() const noexcept { return has_; }
    // Does nothing, so generic code can write `*r` whatever `T` is.
    constexpr void operator*() const noexcept {}

    // Throws `bad_expected_access<E>` on failure; on success it returns nothing.
    constexpr void value() const& {
        if (!has_) throw bad_expected_access<E>(unex_);
    }
    constexpr void value() && {
        if (!has_) throw bad_expected_access<E>(std::move(unex_));
    }

    constexpr const E& error() const& noexcept { return unex_; }
    constexpr E& error() & noexcept { return unex_; }
    constexpr const E&& error() const&& noexcept { return std::move(unex_); }
    constexpr E&& error() && noexcept { return std::move(unex_); }

    // `f` takes no arguments. On failure the error is copied into `f`'s return type and `f` is not
    // called.
    template <class F>
    constexpr auto and_then(F&& f) const& {
        using U = remove_cvref_t<invoke_result_t<F>>;
        if (has_) return std::invoke(std::forward<F>(f));
        return U(unexpect, unex_);
    }
    template <class F>
    constexpr auto and_then(F&& f) && {
        using U = remove_cvref_t<invoke_result_t<F>>;
        if (has_) return std::invoke(std::forward<F>(f));
        return U(unexpect, std::move(unex_));
    }
    // On success `G()` default-constructs `f`'s return type; with `G = expected<void, E2>` that is
    // a success.
    template <class F>
    constexpr auto or_else(F&& f) const& {
        using G = remove_cvref_t<invoke_result_t<F, const E&>>;
        if (has_) return G();
        return std::invoke(std::forward<F>(f), unex_);
    }
    template <class F>
    constexpr auto or_else(F&& f) && {
        using G = remove_cvref_t<invoke_result_t<F, E&&>>;
        if (has_) return G();
        return std::invoke(std::forward<F>(f), std::move(unex_));
    }
    // Calls `f` only on success. A `void` result gives `expected<void, E>`; any other result is
    // wrapped in place.
    template <class F>
    constexpr auto transform(F&& f) const& {
        using U = remove_cv_t<invoke_result_t<F>>;
        if (!has_) return expected<U, E>(unexpect, unex_);
        if constexpr (is_void_v<U>) {
            std::invoke(std::forward<F>(f));
            return expected<U, E>();
        } else {
            return expected<U, E>(in_place, std::invoke(std::forward<F>(f)));
        }
    }
    // Success stays success with the new error type `G`; a failure is mapped through `f`.
    template <class F>
    constexpr auto transform_error(F&& f) const& {
        using G = remove_cv_t<invoke_result_t<F, const E&>>;
        if (has_) return expected<T, G>();
        return expected<T, G>(unexpect, std::invoke(std::forward<F>(f), unex_));
    }

    // Two successes are always equal; two failures compare their errors.
    template <class T2, class E2>
        requires is_void_v<T2>
    friend constexpr bool operator==(const expected& x, const expected<T2, E2>& y) {
        if (x.has_value() != y.has_value()) return false;
        return x.has_value() || static_cast<bool>(x.error() == y.error());
    }
    template <class E2>
    friend constexpr bool operator==(const expected& x, const unexpected<E2>& e) {
        return !x.has_value() && static_cast<bool>(x.error() == e.error());
    }

private:
    // Handles three cases. `has` true means become a success. Moving from success to failure
    // constructs the error into empty storage. Staying failed assigns over the error held.
    template <class G>
    constexpr void assign_from(bool has, const G& g) {
        if (has) {
            emplace();
        } else if (has_) {
            std::construct_at(std::addressof(unex_), g);
            has_ = false;
        } else {
            unex_ = g;
        }
    }

    // Holds only the error, so its constructor runs only on the failure paths.
    union {
        E unex_;
    };
    bool has_;
};

}  // namespace std
// NOLINTEND(cert-dcl58-cpp)

#endif
