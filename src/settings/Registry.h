// The small registry access layer behind the settings and the file
// associations: a replaceable root key and a value buffer on a private heap.
#pragma once

#include <windows.h>

namespace lumora {

// One registry value as read or about to be written: its bytes (on a private
// heap owned by the buffer), their size and the registry type.
class RegistryValue {
public:
    RegistryValue();
    ~RegistryValue();
    RegistryValue(const RegistryValue&) = delete;
    RegistryValue& operator=(const RegistryValue&) = delete;

    void SetNumber(DWORD value);
    void SetText(const char* text, bool expandable = false);
    // Succeed only for REG_DWORD and REG_DWORD_BIG_ENDIAN (the first four
    // bytes as stored) ...
    bool GetNumber(DWORD* value) const;
    // ... and for REG_SZ, REG_EXPAND_SZ, REG_LINK and REG_MULTI_SZ.
    const char* GetText() const;

    // Frees the previous data and makes room for size bytes. The room always
    // ends in two zero bytes beyond size, so a text stored without its
    // terminator still reads as a terminated text.
    BYTE* Allocate(DWORD size);
    void Free();

    BYTE* Data() const { return data_; }
    DWORD Size() const { return size_; }
    DWORD Type() const { return type_; }
    void SetType(DWORD type) { type_ = type; }

private:
    HANDLE heap_;
    BYTE* data_;
    DWORD size_;
    DWORD type_;
};

// A root key (HKEY_LOCAL_MACHINE for the settings, HKEY_CLASSES_ROOT for the
// file associations) with read, write and delete of named values under it.
class RegistryRoot {
public:
    explicit RegistryRoot(HKEY root) : root_(root) {}
    virtual ~RegistryRoot() = default;
    // Extension points kept for derived stores; they do nothing here.
    virtual int Notify(DWORD, DWORD, LPARAM, LPARAM) { return 0; }
    virtual int Refresh(DWORD, LPARAM) { return 0; }

    HKEY Root() const { return root_; }
    // Replaces the root and answers the old one.
    HKEY SetRoot(HKEY root) {
        HKEY old = root_;
        root_ = root;
        return old;
    }

    bool ReadValue(const char* name, const char* subKey, RegistryValue& value) const;
    bool WriteValue(const char* name, const char* subKey, const RegistryValue& value) const;
    bool DeleteValue(const char* subKey, const char* name) const;

private:
    HKEY root_;
};

}  // namespace lumora
