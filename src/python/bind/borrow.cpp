/*
 * Hands out read and write borrows of a flag, refusing with a RuntimeError instead of waiting.
 * Both test the state before constructing the borrow, because the constructors change it
 * unchecked.
 */
#include "python/bind/borrow.hpp"

#include "python/bind/python.hpp"

namespace bind {

std::optional<SharedBorrow> SharedBorrow::take(BorrowFlag& flag) {
    if (flag.written()) [[unlikely]] {
        PyErr_SetString(PyExc_RuntimeError, "Already mutably borrowed");
        return std::nullopt;
    }
    return SharedBorrow(flag);
}

std::optional<ExclusiveBorrow> ExclusiveBorrow::take(BorrowFlag& flag) {
    if (!flag.free()) [[unlikely]] {
        PyErr_SetString(PyExc_RuntimeError, "Already borrowed");
        return std::nullopt;
    }
    return ExclusiveBorrow(flag);
}

}  // namespace bind
