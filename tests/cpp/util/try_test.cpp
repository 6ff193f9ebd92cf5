#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "tarnel/util/error.hpp"
#include "tarnel/util/try.hpp"

using tarnel::util::Error;
using tarnel::util::ErrorKind;
using tarnel::util::fail;
using tarnel::util::Result;
using tarnel::util::Status;

namespace {

// The error that passes through keeps its message, causes and kind.
Error sample_error() { return Error("inner", ErrorKind::Value).context("outer"); }

Result<int> number(bool ok, int* calls = nullptr) {
    if (calls != nullptr) ++*calls;
    if (!ok) return fail(sample_error());
    return 7;
}

Status check(bool ok) {
    if (!ok) return fail(sample_error());
    return {};
}

// A Status into a Result of another type, and a Result into a Status.
Result<std::string> after_check(bool ok) {
    TARNEL_TRY(check(ok));
    return std::string("done");
}

Status after_number(bool ok, int* calls) {
    TARNEL_TRY(number(ok, calls));
    return {};
}

Result<double> doubled(bool ok) {
    TARNEL_ASSIGN_OR_RETURN(const int n, number(ok));
    return n * 2.0;
}

Result<std::unique_ptr<int>> boxed(bool ok) {
    if (!ok) return fail(sample_error());
    return std::make_unique<int>(3);
}

// Move-only values, an existing lvalue as the target, two uses in one scope.
Result<int> sum_of_boxes(bool first_ok, bool second_ok) {
    int total = 0;
    TARNEL_ASSIGN_OR_RETURN(std::unique_ptr<int> first, boxed(first_ok));
    TARNEL_ASSIGN_OR_RETURN(auto second, boxed(second_ok));
    TARNEL_ASSIGN_OR_RETURN(total, number(true));
    return total + *first + *second;
}

// A named result is copied from, not moved from, when its error is returned.
Status rethrow_named(const Result<int>& named) {
    TARNEL_TRY(named);
    return {};
}

}  // namespace

TEST(Try, ValuesPassThrough) {
    EXPECT_EQ(after_check(true), Result<std::string>("done"));
    int calls = 0;
    EXPECT_TRUE(after_number(true, &calls));
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(doubled(true), Result<double>(14.0));
    EXPECT_EQ(sum_of_boxes(true, true), Result<int>(13));
}

TEST(Try, ErrorsReturnUnchangedAcrossResultTypes) {
    const Error expected = sample_error();
    EXPECT_EQ(after_check(false).error(), expected);
    int calls = 0;
    EXPECT_EQ(after_number(false, &calls).error(), expected);
    EXPECT_EQ(calls, 1);  // the expression is evaluated once
    EXPECT_EQ(doubled(false).error(), expected);
    EXPECT_EQ(sum_of_boxes(false, true).error(), expected);
    EXPECT_EQ(sum_of_boxes(true, false).error(), expected);
    EXPECT_EQ(after_check(false).error().kind, ErrorKind::Value);
}

TEST(Try, NamedResultKeepsItsError) {
    const Result<int> named = fail(sample_error());
    EXPECT_EQ(rethrow_named(named).error(), sample_error());
    EXPECT_EQ(named.error(), sample_error());
}
