// The text of a Python error that becomes an error value.
//
// Such texts nest: a pass that runs its own manager again fails with the
// text of the inner run's error, which holds the text of the level below,
// and so on. Each level embeds the one below once, so a text grows by a
// fixed amount per level; a text longer than kMaxEmbeddedText keeps
// its head and its tail (the outermost and the innermost levels) around a
// marker (core/util/bounded_text.hpp), so that no depth of re-entry makes a
// text without bound.
#pragma once

#include <string>

#include "python/bind/python.hpp"

namespace bind {

/// "{qualified type name}: {str(exc)}", or "{name}: <exception str() failed>"
/// when str() itself fails; bounded as prepend_bounded bounds it.
/// Leaves no error set.
std::string exception_text(PyObject* exc);

/// The text of the error in flight, which is cleared. A FatalError coming
/// back through Python code is resumed as a fatal error instead; an
/// exception that is no Exception (KeyboardInterrupt, SystemExit) is kept
/// for the entry of the current call, which raises it unchanged.
std::string take_error_text();

}  // namespace bind
