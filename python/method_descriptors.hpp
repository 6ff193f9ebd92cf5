#pragma once
// pybind11 stores a method in the class dict as an instancemethod around a
// builtin bound to a capsule, so Python sees "PyCapsule.eval" as its qualified
// name and cannot read a signature off the bound method. This swaps every such
// entry for what a native type's method table would give: a method_descriptor
// (or a staticmethod around a builtin of the class) whose trampoline binds the
// call's values to the named parameters as CPython does (one-line TypeErrors
// for a call that does not fit) and hands them to the original pybind11
// function by position, or to a direct implementation of a hot method.
#include <pybind11/pybind11.h>

#include <span>

namespace tarnel::python {

// A method taking its bound values (borrowed, one per parameter after
// `self`, defaults filled in); returns a new reference, or null with the
// Python error set. It never lets a C++ exception escape.
using DirectCall = PyObject* (*)(PyObject* self, PyObject* const* arguments) noexcept;

struct DirectMethod {
    const char* name;
    DirectCall call;
};

// Replaces the pybind11 methods and static methods in `cls`'s own dict, and
// its `__init__` (by a slot wrapper when the class documents a text
// signature: inspect then reads that one); every other entry stays as it is.
// The methods named in `direct` run their direct implementation once bound.
// Raises ImportError when the pool of forwarding functions is used up.
void adopt_method_descriptors(pybind11::handle cls, std::span<const DirectMethod> direct = {});

}  // namespace tarnel::python
