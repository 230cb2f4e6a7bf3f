/*
 * Implements the value buffer and the root key's read, write and delete. Each RegistryValue
 * creates a private heap in its constructor and destroys it in its destructor. Allocate replaces
 * the data, SetText and SetNumber fill it, and ReadValue sizes it from a first query before
 * reading into it. Each registry call opens its subkey only for that call, held in a ScopedRegKey.
 */
#include "settings/Registry.h"

#include <cstring>

#include "app/ScopedWin.h"

namespace lumora {

// If heap creation fails, heap_ stays null; Allocate then always returns null, and SetNumber and
// SetText leave the buffer empty.
RegistryValue::RegistryValue() : heap_(HeapCreate(0, 0, 0)), data_(nullptr), size_(0), type_(REG_NONE) {}

RegistryValue::~RegistryValue() {
    Free();
    if (heap_) HeapDestroy(heap_);
}

void RegistryValue::Free() {
    if (data_ && heap_) HeapFree(heap_, 0, data_);
    data_ = nullptr;
    // type_ is left as it was; only the bytes and size are dropped.
    size_ = 0;
}

BYTE* RegistryValue::Allocate(DWORD size) {
    Free();
    if (!heap_ || size > 0x7FFFFFF0u) return nullptr;
    data_ = static_cast<BYTE*>(HeapAlloc(heap_, HEAP_ZERO_MEMORY, size_t(size) + 2));
    // When the allocation fails, size_ stays 0 and the old data is already gone.
    size_ = data_ ? size : 0;
    return data_;
}

void RegistryValue::SetNumber(DWORD value) {
    if (Allocate(sizeof(DWORD))) {
        std::memcpy(data_, &value, sizeof(DWORD));
        type_ = REG_DWORD;
    }
}

void RegistryValue::SetText(const char* text, bool expandable) {
    const size_t length = std::strlen(text);
    // length + 1 must stay within Allocate's cap; a longer text leaves the buffer unchanged.
    if (length >= 0x7FFFFFF0u) return;
    if (Allocate(DWORD(length + 1))) {
        std::memcpy(data_, text, length + 1);
        type_ = expandable ? REG_EXPAND_SZ : REG_SZ;
    }
}

bool RegistryValue::GetNumber(DWORD* value) const {
    if (!data_ || size_ < sizeof(DWORD)) return false;
    if (type_ != REG_DWORD && type_ != REG_DWORD_BIG_ENDIAN) return false;
    std::memcpy(value, data_, sizeof(DWORD));
    return true;
}

const char* RegistryValue::GetText() const {
    if (!data_) return nullptr;
    switch (type_) {
    case REG_SZ:
    case REG_EXPAND_SZ:
    case REG_LINK:
    case REG_MULTI_SZ: return reinterpret_cast<const char*>(data_);
    default: return nullptr;
    }
}

bool RegistryRoot::ReadValue(const char* name, const char* subKey, RegistryValue& value) const {
    ScopedRegKey key;
    if (RegOpenKeyExA(root_, subKey, 0, KEY_READ, key.Receive()) != ERROR_SUCCESS) return false;
    DWORD size = 0;
    // The first query asks only for the size, and the second reads into a buffer of exactly that
    // size. If the value grew in between, the second query fails and the read reports false.
    if (RegQueryValueExA(key.Get(), name, nullptr, nullptr, nullptr, &size) != ERROR_SUCCESS) return false;
    if (!value.Allocate(size)) return false;
    DWORD type = 0;
    DWORD got = size;
    if (RegQueryValueExA(key.Get(), name, nullptr, &type, value.Data(), &got) != ERROR_SUCCESS || got > size) {
        value.Free();
        return false;
    }
    // The type is set only after a successful read, so GetText and GetNumber judge the bytes by
    // the type they were actually read with.
    value.SetType(type);
    return true;
}

bool RegistryRoot::WriteValue(const char* name, const char* subKey, const RegistryValue& value) const {
    ScopedRegKey key;
    // RegCreateKeyExA creates any missing subkeys, so a write can build the key path. ReadValue
    // and DeleteValue only open keys that already exist.
    if (RegCreateKeyExA(root_, subKey, 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_WRITE, nullptr, key.Receive(),
                        nullptr) != ERROR_SUCCESS)
        return false;
    // Size() excludes the two spare zero bytes, so a text from SetText is stored with exactly one
    // terminator.
    return RegSetValueExA(key.Get(), name, 0, value.Type(), value.Data(), value.Size()) == ERROR_SUCCESS;
}

bool RegistryRoot::DeleteValue(const char* subKey, const char* name) const {
    ScopedRegKey key;
    if (RegOpenKeyExA(root_, subKey, 0, KEY_READ | KEY_SET_VALUE | KEY_CREATE_SUB_KEY, key.Receive()) != ERROR_SUCCESS)
        return false;
    return RegDeleteValueA(key.Get(), name) == ERROR_SUCCESS;
}

}  // namespace lumora
