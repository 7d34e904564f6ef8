/*
 * Holds the parts of the blob members that do not depend on the class: reading the arguments, and
 * turning a result into a bytes object or a Python error. The templates of BlobMembers call the
 * parsers first, then the class's own step, then one of the result functions. Failures reach
 * Python through raise, whose table picks the exception class.
 */
#include "python/serialization/blob_members.hpp"

#include <new>
#include <utility>

#include "core/util/large_buffer.hpp"
#include "python/bind/convert.hpp"
#include "python/serialization/ser_errors.hpp"
#include "python/environment/objects.hpp"

namespace py {

bool parse_encode_args(const bind::Params<2>& params, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames,
                       EncodeArgs& out) {
    bind::Args<2> a;
    if (!params.parse(args, nargs, kwnames, a)) return false;
    // Defaults go in before the arguments are read: an omitted argument has a null slot and leaves
    // its default alone, while an explicit None is still parsed.
    out.compress = true;
    if (a[0] != nullptr && !bind::arg_opt_bool(a[0], "compress", out.compress)) return false;
    out.level = orvane::ser::default_compression_level;
    if (a[1] != nullptr && !bind::arg_opt_i32(a[1], "level", out.level)) return false;
    return true;
}

bool parse_decode_args(const bind::Params<1>& params, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames,
                       std::string_view& data) {
    bind::Args<1> a;
    if (!params.parse(args, nargs, kwnames, a)) return false;
    return bind::arg_bytes(a[0], "data", data);
}

PyObject* blob_to_bytes(std::expected<orvane::ser::Bytes, orvane::ser::SerError> blob) {
    if (!blob) return raise(blob.error());
    return PyBytes_FromStringAndSize(reinterpret_cast<const char*>(blob->data()),
                                     static_cast<Py_ssize_t>(blob->size()));
}

// Makes the bytes object first and lets the encoder write straight into it, which saves a copy.
// The span is valid only while bytes_ holds that object; another call replaces it.
std::span<std::uint8_t> BytesObjectOutput::room(std::size_t size) {
    bytes_ = bind::Ref::steal(PyBytes_FromStringAndSize(nullptr, static_cast<Py_ssize_t>(size)));
    if (!bytes_) {
        // Raised as the guard raises every failed allocation, with its size.
        PyErr_Clear();
        orvane::fail_allocation(size, "the blob");
    }
    auto* const room = reinterpret_cast<std::uint8_t*>(PyBytes_AS_STRING(bytes_.get()));
    // Written whole right away: a large blob fills fresh memory on huge pages.
    orvane::advise_huge_pages(room, size);
    return {room, size};
}

PyObject* BytesObjectOutput::finish(std::expected<void, orvane::ser::SerError> written) {
    if (!written) return raise(written.error());
    // Ownership passes to the caller. After a failure the partly written object stays in bytes_
    // and is freed with this output.
    return bytes_.release();
}

bool parse_decode_env_args(const bind::Params<2>& params, PyObject* const* args, Py_ssize_t nargs,
                           PyObject* kwnames, std::string_view& data, const orvane::EnvHandle*& env) {
    bind::Args<2> a;
    if (!params.parse(args, nargs, kwnames, a)) return false;
    if (!bind::arg_bytes(a[0], "data", data)) return false;
    env = environment_of(a[1]);
    // None is no Environment either, so it ends here too.
    if (env == nullptr) return bind::fail_arg_type("env", a[1], "Environment");
    return true;
}

// Lets the wrap_decoded template raise without its header including ser_errors.hpp.
std::nullptr_t raise_decode_failure(const orvane::ser::SerError& e) { return raise(e); }

}  // namespace py
