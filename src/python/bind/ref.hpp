// Owned references to Python objects.
//
//   Ref r = Ref::steal(PyLong_FromLong(1));   // takes over a new reference
//   Ref b = Ref::borrow(obj);                 // adds a reference
//   return r.release();                       // hands the reference to the caller
//
// A Ref releases its reference when it goes out of scope; no class code calls
// Py_DECREF by hand.
#pragma once

#include <utility>

#include "python/bind/python.hpp"

namespace bind {

class Ref {
public:
    Ref() noexcept = default;
    static Ref steal(PyObject* p) noexcept { return Ref(p); }
    static Ref borrow(PyObject* p) noexcept {
        Py_XINCREF(p);
        return Ref(p);
    }
    Ref(const Ref& o) noexcept : p_(o.p_) { Py_XINCREF(p_); }
    Ref(Ref&& o) noexcept : p_(std::exchange(o.p_, nullptr)) {}
    Ref& operator=(Ref o) noexcept {
        std::swap(p_, o.p_);
        return *this;
    }
    ~Ref() { Py_XDECREF(p_); }

    [[nodiscard]] PyObject* get() const noexcept { return p_; }
    /// Hands the reference over; the Ref is empty afterwards.
    [[nodiscard]] PyObject* release() noexcept { return std::exchange(p_, nullptr); }
    explicit operator bool() const noexcept { return p_ != nullptr; }

private:
    explicit Ref(PyObject* p) noexcept : p_(p) {}
    PyObject* p_ = nullptr;
};

/// A new reference to None / True / False.
inline PyObject* none() noexcept { Py_RETURN_NONE; }
inline PyObject* boolean(bool b) noexcept { return Py_NewRef(b ? Py_True : Py_False); }
inline PyObject* not_implemented() noexcept { Py_RETURN_NOTIMPLEMENTED; }

/// `a != b` as the negated truth of Python's `a == b` (for classes whose `==`
/// may return a non-bool, such as a constraint).
inline PyObject* negated_equality(PyObject* a, PyObject* b) {
    PyObject* eq = PyObject_RichCompare(a, b, Py_EQ);
    if (eq == nullptr) return nullptr;
    const int truth = PyObject_IsTrue(eq);
    Py_DECREF(eq);
    return truth < 0 ? nullptr : boolean(truth == 0);
}

}  // namespace bind
