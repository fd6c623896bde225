// Small RAII owners for the Windows handles the suite uses.
#pragma once
#include <windows.h>
#include <utility>

namespace pv {

// Generic owner: Traits supplies the invalid value and the close call.
template <typename Traits>
class UniqueHandleT {
public:
    using handle_type = typename Traits::type;
    UniqueHandleT() noexcept = default;
    explicit UniqueHandleT(handle_type h) noexcept : h_(h) {}
    ~UniqueHandleT() { reset(); }
    UniqueHandleT(const UniqueHandleT&) = delete;
    UniqueHandleT& operator=(const UniqueHandleT&) = delete;
    UniqueHandleT(UniqueHandleT&& o) noexcept : h_(o.release()) {}
    UniqueHandleT& operator=(UniqueHandleT&& o) noexcept {
        if (this != &o) reset(o.release());
        return *this;
    }
    handle_type get() const noexcept { return h_; }
    explicit operator bool() const noexcept { return h_ != Traits::invalid(); }
    handle_type release() noexcept { return std::exchange(h_, Traits::invalid()); }
    void reset(handle_type h = Traits::invalid()) noexcept {
        if (h_ != Traits::invalid()) Traits::close(h_);
        h_ = h;
    }
    // For APIs that return the handle through an out parameter.
    handle_type* put() noexcept { reset(); return &h_; }

private:
    handle_type h_ = Traits::invalid();
};

struct KernelHandleTraits {
    using type = HANDLE;
    static type invalid() noexcept { return nullptr; }
    static void close(type h) noexcept { ::CloseHandle(h); }
};
// CreateFile and friends report failure as INVALID_HANDLE_VALUE.
struct FileHandleTraits {
    using type = HANDLE;
    static type invalid() noexcept { return INVALID_HANDLE_VALUE; }
    static void close(type h) noexcept { ::CloseHandle(h); }
};
struct FindHandleTraits {
    using type = HANDLE;
    static type invalid() noexcept { return INVALID_HANDLE_VALUE; }
    static void close(type h) noexcept { ::FindClose(h); }
};
struct RegKeyTraits {
    using type = HKEY;
    static type invalid() noexcept { return nullptr; }
    static void close(type h) noexcept { ::RegCloseKey(h); }
};
struct ModuleTraits {
    using type = HMODULE;
    static type invalid() noexcept { return nullptr; }
    static void close(type h) noexcept { ::FreeLibrary(h); }
};
struct ServiceHandleTraits {
    using type = SC_HANDLE;
    static type invalid() noexcept { return nullptr; }
    static void close(type h) noexcept { ::CloseServiceHandle(h); }
};
struct GdiObjectTraits {
    using type = HGDIOBJ;
    static type invalid() noexcept { return nullptr; }
    static void close(type h) noexcept { ::DeleteObject(h); }
};
struct MemoryDCTraits {
    using type = HDC;
    static type invalid() noexcept { return nullptr; }
    static void close(type h) noexcept { ::DeleteDC(h); }
};
struct IconTraits {
    using type = HICON;
    static type invalid() noexcept { return nullptr; }
    static void close(type h) noexcept { ::DestroyIcon(h); }
};
struct LocalMemTraits {
    using type = HLOCAL;
    static type invalid() noexcept { return nullptr; }
    static void close(type h) noexcept { ::LocalFree(h); }
};
// A window its owner made for itself (a tool tip). An owned window may have gone with its owner
// window already; then there is nothing left to destroy.
struct WindowTraits {
    using type = HWND;
    static type invalid() noexcept { return nullptr; }
    static void close(type h) noexcept {
        if (::IsWindow(h)) ::DestroyWindow(h);
    }
};

// A view of a file mapping.
struct MappedViewTraits {
    using type = const void*;
    static type invalid() noexcept { return nullptr; }
    static void close(type p) noexcept { ::UnmapViewOfFile(p); }
};

using UniqueHandle = UniqueHandleT<KernelHandleTraits>;
using UniqueMappedView = UniqueHandleT<MappedViewTraits>;
using UniqueFile = UniqueHandleT<FileHandleTraits>;
using UniqueFind = UniqueHandleT<FindHandleTraits>;
using UniqueHKey = UniqueHandleT<RegKeyTraits>;
using UniqueModule = UniqueHandleT<ModuleTraits>;
using UniqueScHandle = UniqueHandleT<ServiceHandleTraits>;
using UniqueGdiObject = UniqueHandleT<GdiObjectTraits>;
using UniqueDC = UniqueHandleT<MemoryDCTraits>;  // from CreateCompatibleDC
using UniqueIcon = UniqueHandleT<IconTraits>;
using UniqueLocal = UniqueHandleT<LocalMemTraits>;
using UniqueWindow = UniqueHandleT<WindowTraits>;

}  // namespace pv
