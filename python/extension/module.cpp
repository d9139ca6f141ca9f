// SPDX-License-Identifier: BSD-2-Clause
// diamond2._diamond2: the native interface (diamond2_native.h) for Python. Bytes-like inputs
// are read where they lie and results are written straight into new bytes objects, so the
// module keeps no copy of a key or of data; the cipher works with the GIL released.
#include <pybind11/pybind11.h>

#include <atomic>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>
#include <string>

#include "diamond2_native.h"

namespace py = pybind11;

namespace diamond2 {
namespace {

// Inputs shorter than this keep the GIL: handing it over and taking it back costs more than
// enciphering them (bench/pythonBench.py measures both sides of the threshold).
std::atomic<std::size_t> releaseThreshold{2048};

// Lets other Python threads run while the cipher works; nothing inside may touch an object.
class GilRelease {
public:
    explicit GilRelease(bool release = true) noexcept : state_(release ? PyEval_SaveThread() : nullptr) {}
    ~GilRelease()
    {
        if (state_ != nullptr) PyEval_RestoreThread(state_);
    }
    GilRelease(const GilRelease&) = delete;
    GilRelease& operator=(const GilRelease&) = delete;

private:
    PyThreadState* state_;
};

// The bytes of a C-contiguous bytes-like object, read in place. While the view is held the
// object can be neither resized nor freed, so the cipher may read it without the GIL.
class ByteView {
public:
    explicit ByteView(py::handle object)
    {
        if (PyObject_GetBuffer(object.ptr(), &view_, PyBUF_SIMPLE) != 0) throw py::error_already_set();
    }
    ~ByteView() { PyBuffer_Release(&view_); }
    ByteView(const ByteView&) = delete;
    ByteView& operator=(const ByteView&) = delete;

    const std::uint8_t* data() const noexcept { return static_cast<const std::uint8_t*>(view_.buf); }
    std::size_t size() const noexcept { return static_cast<std::size_t>(view_.len); }

private:
    Py_buffer view_{};
};

// diamond2._errors' classes and its maker of file errors, held for the life of the process
// (never released, so that no reference is dropped after the interpreter has gone).
struct ErrorClasses {
    py::handle error, keyLength, format, fileError;
};
ErrorClasses errorClasses;

[[noreturn]] void raiseCode(int code, const std::string& detail = {})
{
    if (code == DIAMOND2_ERROR_NO_MEMORY) throw std::bad_alloc();  // MemoryError
    const py::handle type = code == DIAMOND2_ERROR_KEY_LENGTH      ? errorClasses.keyLength
                            : code == DIAMOND2_ERROR_NOT_ENCRYPTED ? errorClasses.format
                                                                   : errorClasses.error;
    std::string message = diamond2_error_text(code);
    if (!detail.empty()) message += ": " + detail;
    const py::object instance = type(message, code);
    PyErr_SetObject(type.ptr(), instance.ptr());
    throw py::error_already_set();
}

// An OSError subclass that is also a diamond2.FileError, from the errno the file call left
// (0 when the library refused on its own) and the path as the caller gave it.
[[noreturn]] void raiseFileError(int code, int error, const py::object& filename)
{
    const py::object instance = errorClasses.fileError(code, error, filename, diamond2_error_text(code));
    PyErr_SetObject(reinterpret_cast<PyObject*>(Py_TYPE(instance.ptr())), instance.ptr());
    throw py::error_already_set();
}

// Only the low 16 bits of a mode count, as in the exports, so any int is taken.
int modeNumber(py::handle mode)
{
    if (!PyLong_Check(mode.ptr())) throw py::type_error("mode must be an int");
    int overflow = 0;
    const long long value = PyLong_AsLongLongAndOverflow(mode.ptr(), &overflow);
    if (overflow == 0) return static_cast<int>(value & 0xFFFF);
    const py::object low = py::reinterpret_steal<py::object>(PyNumber_And(mode.ptr(), py::int_(0xFFFF).ptr()));
    if (!low) throw py::error_already_set();
    return static_cast<int>(PyLong_AsLong(low.ptr()));
}

// A bytes object of exactly the result's size, filled in by the cipher.
py::bytes newBytes(std::size_t size)
{
    if (size > static_cast<std::size_t>(PY_SSIZE_T_MAX)) throw std::bad_alloc();
    PyObject* made = PyBytes_FromStringAndSize(nullptr, static_cast<Py_ssize_t>(size));
    if (made == nullptr) throw py::error_already_set();
    return py::reinterpret_steal<py::bytes>(made);
}

std::uint8_t* bytesOf(const py::bytes& bytes) noexcept
{
    return reinterpret_cast<std::uint8_t*>(PyBytes_AS_STRING(bytes.ptr()));
}

// A path as fopen takes it: str, bytes or os.PathLike, encoded as os.fsencode encodes it.
py::bytes pathOf(py::handle path)
{
    PyObject* encoded = nullptr;
    if (PyUnicode_FSConverter(path.ptr(), &encoded) == 0) throw py::error_already_set();
    return py::reinterpret_steal<py::bytes>(encoded);
}

// A path as an OSError names it: the str or bytes the caller gave, os.fspath of a PathLike.
py::object nameOf(py::handle path)
{
    PyObject* name = PyOS_FSPath(path.ptr());
    if (name == nullptr) throw py::error_already_set();
    return py::reinterpret_steal<py::object>(name);
}

std::string describePath(const py::bytes& path)
{
    const py::object text = py::reinterpret_steal<py::object>(
        PyUnicode_DecodeFSDefaultAndSize(PyBytes_AS_STRING(path.ptr()), PyBytes_GET_SIZE(path.ptr())));
    if (!text) throw py::error_already_set();
    return py::repr(text);
}

struct CipherFree {
    void operator()(diamond2_cipher* cipher) const noexcept { diamond2_cipher_free(cipher); }
};
using CipherHandle = std::unique_ptr<diamond2_cipher, CipherFree>;

using FileFunction = int (*)(const diamond2_cipher*, const char*, const char*, std::uint64_t*) noexcept;

class Cipher {
public:
    // The key's bytes are read in place while the schedule is built, and not kept.
    Cipher(py::handle key, py::handle mode)
    {
        const int number = modeNumber(mode);
        const ByteView bytes(key);
        diamond2_cipher* made = nullptr;
        int code = DIAMOND2_OK;
        {
            const GilRelease unlocked;
            code = diamond2_cipher_new(&made, bytes.data(), bytes.size(), number);
        }
        if (code != DIAMOND2_OK) raiseCode(code);
        handle_.reset(made);
        blockSize_ = diamond2_cipher_block_size(made);
    }

    int blockSize() const noexcept { return blockSize_; }
    int rounds() const noexcept { return diamond2_cipher_rounds(handle_.get()); }

    py::bytes encrypt(py::handle data) const
    {
        const ByteView view(data);
        const std::size_t needed = diamond2_cipher_encrypted_length(handle_.get(), view.size());
        if (needed == 0) throw std::bad_alloc();
        const py::bytes out = newBytes(needed);
        std::size_t written = 0;
        int code = DIAMOND2_OK;
        {
            const GilRelease unlocked(releases(view.size()));
            code = diamond2_encrypt(handle_.get(), view.data(), view.size(), bytesOf(out), needed, &written);
        }
        if (code != DIAMOND2_OK) raiseCode(code);
        return out;
    }

    py::bytes decrypt(py::handle data) const
    {
        const ByteView view(data);
        if (view.size() == 0) raiseCode(DIAMOND2_ERROR_NOT_ENCRYPTED);
        std::size_t kept = 0;
        const int checked =
            diamond2_cipher_decrypted_length(handle_.get(), view.size(), view.data()[view.size() - 1], &kept);
        if (checked != DIAMOND2_OK) raiseCode(checked);
        const py::bytes out = newBytes(kept);
        std::size_t written = 0;
        int code = DIAMOND2_OK;
        {
            const GilRelease unlocked(releases(view.size()));
            code = diamond2_decrypt(handle_.get(), view.data(), view.size(), bytesOf(out), kept, &written);
        }
        if (code != DIAMOND2_OK) raiseCode(code);
        return out;
    }

    py::int_ encryptFile(py::handle source, py::handle destination) const
    {
        return fileCall(diamond2_encrypt_file, source, destination);
    }
    py::int_ decryptFile(py::handle source, py::handle destination) const
    {
        return fileCall(diamond2_decrypt_file, source, destination);
    }

private:
    static bool releases(std::size_t length) noexcept
    {
        return length >= releaseThreshold.load(std::memory_order_relaxed);
    }

    py::int_ fileCall(FileFunction function, py::handle source, py::handle destination) const
    {
        const py::bytes from = pathOf(source);
        const py::bytes to = pathOf(destination);
        std::uint64_t written = 0;
        int code = DIAMOND2_OK;
        int error = 0;
        {
            const GilRelease unlocked;
            code = function(handle_.get(), PyBytes_AS_STRING(from.ptr()), PyBytes_AS_STRING(to.ptr()), &written);
            error = errno;
        }
        if (code == DIAMOND2_OK) return py::int_(written);
        if (code == DIAMOND2_ERROR_NOT_ENCRYPTED) raiseCode(code, describePath(from));
        // The tens digit names the stage: opening (2), reading (3), writing (4, 5); opening or
        // reading the source fails on the source, the rest on the destination.
        const int stage = -code / 10;
        if (stage < 2 || stage > 5) raiseCode(code);
        const bool onSource = code == DIAMOND2_ERROR_SOURCE || code == DIAMOND2_ERROR_READ;
        raiseFileError(code, error, nameOf(onSource ? source : destination));
    }

    CipherHandle handle_;
    int blockSize_ = 0;
};

// pybind11 skips a second __init__ of an object, which would leave a Cipher with its first key
// while its caller believes it re-keyed, and re-keying would free the schedule under the threads
// that share it. This __init__ refuses a second call and hands the first to pybind11's.
py::handle constructCipher;

PyObject* initCipher(PyObject*, PyObject* args, PyObject* keywords) noexcept
{
    // pybind11's own test of an object made (a cast would make one, uninitialised).
    PyObject* self = PyTuple_GET_SIZE(args) > 0 ? PyTuple_GET_ITEM(args, 0) : nullptr;
    const py::detail::type_info* type = py::detail::get_type_info(typeid(Cipher));
    if (self != nullptr && type != nullptr && PyObject_TypeCheck(self, type->type) &&
        reinterpret_cast<py::detail::instance*>(self)->get_value_and_holder(type, false).holder_constructed()) {
        PyErr_SetString(PyExc_TypeError,
                        "Cipher.__init__ runs once: this Cipher keeps its key; make a new Cipher for another key");
        return nullptr;
    }
    return PyObject_Call(constructCipher.ptr(), args, keywords);
}

PyMethodDef initDefinition = {
    "__init__", reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(initCipher)), METH_VARARGS | METH_KEYWORDS,
    "__init__($self, /, key, mode=1)\n--\n\n"
    "Builds the key schedule of key (bytes-like, at least 5 bytes) for the mode, once: a second\n"
    "call raises TypeError."};

}  // namespace
}  // namespace diamond2

using diamond2::Cipher;

// Every docstring opens with the text signature that inspect.signature and help() read
// ("name(parameters)\n--\n\n"), with the parameter names of the py::arg beside it. pybind11's
// methods name their self plainly: their __self__ is a capsule, which inspect would take for a
// bound $self.
PYBIND11_MODULE(_diamond2, module)
{
    py::options options;
    options.disable_function_signatures();

    const py::module_ errors = py::module_::import("diamond2._errors");
    diamond2::errorClasses = {py::object(errors.attr("Error")).release(),
                              py::object(errors.attr("KeyLengthError")).release(),
                              py::object(errors.attr("FormatError")).release(),
                              py::object(errors.attr("file_error")).release()};

    module.doc() = "The compiled core of diamond2; import diamond2 instead.";
    module.attr("__version__") = DIAMOND2_PACKAGE_VERSION;

    py::class_<Cipher> cipher(module, "Cipher",
                              "Cipher(key, mode=1)\n--\n\n"
                              "A key schedule built once from key (bytes-like, at least 5 bytes) for the\n"
                              "mode, then used for any number of calls, from any number of threads.");
    cipher.attr("__module__") = "diamond2";
    cipher.def(py::init<py::handle, py::handle>(), py::arg("key"), py::arg("mode") = 1)
        .def_property_readonly("block_size", &Cipher::blockSize, "16 or 8: the block size in bytes.")
        .def_property_readonly("rounds", &Cipher::rounds, "15 or 8: the number of rounds.")
        .def("encrypt", &Cipher::encrypt, py::arg("data"),
             "encrypt(self, /, data)\n--\n\nThe encrypted form of data (bytes-like): the data padded with zeros to\n"
             "whole blocks, each block enciphered, then one byte that counts the padding.")
        .def("decrypt", &Cipher::decrypt, py::arg("data"),
             "decrypt(self, /, data)\n--\n\nThe data that an encrypted form holds. Raises FormatError when data is\n"
             "not encrypted data of this cipher's block size.")
        .def("encrypt_file", &Cipher::encryptFile, py::arg("source"), py::arg("destination"),
             "encrypt_file(self, /, source, destination)\n--\n\nEncrypts the file source into destination (str, "
             "bytes or\nos.PathLike) and returns the bytes written. A failed call leaves no partial destination;\n"
             "what the system refuses raises FileError, an OSError with errno and filename.")
        .def("decrypt_file", &Cipher::decryptFile, py::arg("source"), py::arg("destination"),
             "decrypt_file(self, /, source, destination)\n--\n\nDecrypts the file source into destination and "
             "returns\nthe bytes written, as encrypt_file does; a source that is no encrypted file raises\n"
             "FormatError.")
        .def(
            "__repr__",
            [](const Cipher& self) {
                return "<diamond2.Cipher block_size=" + std::to_string(self.blockSize()) +
                       " rounds=" + std::to_string(self.rounds()) + ">";
            },
            "__repr__(self, /)\n--\n\nThe block size and the rounds; never the key.");
    diamond2::constructCipher = py::object(cipher.attr("__init__")).release();
    const py::object init =
        py::reinterpret_steal<py::object>(PyCFunction_NewEx(&diamond2::initDefinition, nullptr, module.attr("__name__").ptr()));
    if (!init) throw py::error_already_set();
    const py::object initMethod = py::reinterpret_steal<py::object>(PyInstanceMethod_New(init.ptr()));
    if (!initMethod) throw py::error_already_set();
    cipher.attr("__init__") = initMethod;

    module.def(
        "encrypt", [](py::handle data, py::handle key, py::handle mode) { return Cipher(key, mode).encrypt(data); },
        py::arg("data"), py::arg("key"), py::arg("mode") = 1,
        "encrypt(data, key, mode=1)\n--\n\nThe encrypted form of data under key and mode (Cipher(key, "
        "mode).encrypt).");
    module.def(
        "decrypt", [](py::handle data, py::handle key, py::handle mode) { return Cipher(key, mode).decrypt(data); },
        py::arg("data"), py::arg("key"), py::arg("mode") = 1,
        "decrypt(data, key, mode=1)\n--\n\nThe data that an encrypted form holds (Cipher(key, mode).decrypt).");
    module.def(
        "encrypt_file",
        [](py::handle source, py::handle destination, py::handle key, py::handle mode) {
            return Cipher(key, mode).encryptFile(source, destination);
        },
        py::arg("source"), py::arg("destination"), py::arg("key"), py::arg("mode") = 1,
        "encrypt_file(source, destination, key, mode=1)\n--\n\nEncrypts a file into another; returns the bytes "
        "written.");
    module.def(
        "decrypt_file",
        [](py::handle source, py::handle destination, py::handle key, py::handle mode) {
            return Cipher(key, mode).decryptFile(source, destination);
        },
        py::arg("source"), py::arg("destination"), py::arg("key"), py::arg("mode") = 1,
        "decrypt_file(source, destination, key, mode=1)\n--\n\nDecrypts a file into another; returns the bytes "
        "written.");

    // For bench/pythonBench.py, which measures calls on both sides of the threshold.
    module.def(
        "_release_threshold", [] { return diamond2::releaseThreshold.load(); },
        "_release_threshold()\n--\n\nThe input length from which calls release the GIL.");
    module.def(
        "_set_release_threshold", [](std::size_t bytes) { diamond2::releaseThreshold.store(bytes); },
        py::arg("bytes"), "_set_release_threshold(bytes)\n--\n\nSets the input length from which calls release the GIL.");
}
