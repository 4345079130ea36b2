// Registry reads and writes of string and DWORD values, the subkeys of a key, the removal of a
// key, and the values of any type an installation's undo reads and puts back.
#include <vector>

#include "win32/kit/wide.h"
#include "win32/services/services_win32.h"

namespace qm::win32 {

using platform::RegRead;
using platform::RegRoot;

namespace {

HKEY RootKey(RegRoot root) {
  switch (root) {
    case RegRoot::ClassesRoot:
      return HKEY_CLASSES_ROOT;
    case RegRoot::CurrentUser:
      return HKEY_CURRENT_USER;
    case RegRoot::LocalMachine:
      return HKEY_LOCAL_MACHINE;
    case RegRoot::Users:
      return HKEY_USERS;
    case RegRoot::CurrentConfig:
      return HKEY_CURRENT_CONFIG;
  }
  return HKEY_CURRENT_USER;
}

class KeyHandle {
 public:
  ~KeyHandle() {
    if (key) RegCloseKey(key);
  }
  HKEY key = nullptr;
};

}  // namespace

RegRead Win32Registry::ReadString(RegRoot root, const std::string& key, const std::string& name) {
  RegRead out;
  KeyHandle k;
  if (RegOpenKeyExW(RootKey(root), Wide(key).c_str(), 0, KEY_READ, &k.key) != ERROR_SUCCESS) {
    out.status = RegRead::NoKey;
    return out;
  }
  const std::wstring wname = Wide(name);
  std::vector<wchar_t> buf(256);
  for (;;) {
    DWORD type = 0;
    DWORD bytes = static_cast<DWORD>(buf.size() * sizeof(wchar_t));
    LONG rc = RegQueryValueExW(k.key, wname.c_str(), nullptr, &type,
                               reinterpret_cast<BYTE*>(buf.data()), &bytes);
    if (rc == ERROR_MORE_DATA) {
      buf.resize(bytes / sizeof(wchar_t) + 2);
      continue;
    }
    if (rc == ERROR_FILE_NOT_FOUND) {
      out.status = RegRead::Ok;  // a missing value reads as empty
      return out;
    }
    if (rc != ERROR_SUCCESS || (type != REG_SZ && type != REG_EXPAND_SZ)) {
      out.status = RegRead::ReadFailed;
      return out;
    }
    std::wstring_view text(buf.data(), bytes / sizeof(wchar_t));
    while (!text.empty() && text.back() == L'\0') text.remove_suffix(1);
    out.status = RegRead::Ok;
    out.value = Utf8(text);
    return out;
  }
}

bool Win32Registry::WriteString(RegRoot root, const std::string& key, const std::string& name,
                                const std::string& value) {
  KeyHandle k;
  if (RegCreateKeyExW(RootKey(root), Wide(key).c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE,
                      KEY_SET_VALUE, nullptr, &k.key, nullptr) != ERROR_SUCCESS) {
    return false;
  }
  const std::wstring data = Wide(value);
  return RegSetValueExW(k.key, Wide(name).c_str(), 0, REG_SZ,
                        reinterpret_cast<const BYTE*>(data.c_str()),
                        static_cast<DWORD>((data.size() + 1) * sizeof(wchar_t))) == ERROR_SUCCESS;
}

bool Win32Registry::WriteDword(RegRoot root, const std::string& key, const std::string& name,
                               uint32_t value) {
  KeyHandle k;
  if (RegCreateKeyExW(RootKey(root), Wide(key).c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE,
                      KEY_SET_VALUE, nullptr, &k.key, nullptr) != ERROR_SUCCESS) {
    return false;
  }
  const DWORD data = value;
  return RegSetValueExW(k.key, Wide(name).c_str(), 0, REG_DWORD,
                        reinterpret_cast<const BYTE*>(&data), sizeof data) == ERROR_SUCCESS;
}

std::optional<std::vector<std::string>> Win32Registry::SubKeys(RegRoot root,
                                                               const std::string& key) {
  KeyHandle k;
  if (RegOpenKeyExW(RootKey(root), Wide(key).c_str(), 0, KEY_ENUMERATE_SUB_KEYS | KEY_QUERY_VALUE,
                    &k.key) != ERROR_SUCCESS)
    return std::nullopt;
  std::vector<std::string> names;
  // Key names have at most 255 characters.
  wchar_t name[256];
  for (DWORD i = 0;; ++i) {
    DWORD length = 256;
    LONG rc = RegEnumKeyExW(k.key, i, name, &length, nullptr, nullptr, nullptr, nullptr);
    if (rc == ERROR_NO_MORE_ITEMS) break;
    if (rc != ERROR_SUCCESS) return std::nullopt;
    names.push_back(Utf8(std::wstring_view(name, length)));
  }
  return names;
}

bool Win32Registry::DeleteKey(RegRoot root, const std::string& key) {
  // RegDeleteKeyW refuses a key with subkeys, which is what keeps this to one entry.
  return !key.empty() && RegDeleteKeyW(RootKey(root), Wide(key).c_str()) == ERROR_SUCCESS;
}

bool Win32Registry::KeyExists(RegRoot root, const std::string& key) {
  KeyHandle k;
  return RegOpenKeyExW(RootKey(root), Wide(key).c_str(), 0, KEY_READ, &k.key) == ERROR_SUCCESS;
}

platform::RegValue Win32Registry::ReadValue(RegRoot root, const std::string& key,
                                            const std::string& name) {
  platform::RegValue out;
  KeyHandle k;
  LONG rc = RegOpenKeyExW(RootKey(root), Wide(key).c_str(), 0, KEY_QUERY_VALUE, &k.key);
  if (rc == ERROR_FILE_NOT_FOUND) return out;
  out.status = platform::RegValue::Unreadable;
  if (rc != ERROR_SUCCESS) return out;
  const std::wstring wname = Wide(name);
  std::string data(256, '\0');
  for (;;) {
    DWORD type = 0;
    DWORD bytes = static_cast<DWORD>(data.size());
    rc = RegQueryValueExW(k.key, wname.c_str(), nullptr, &type,
                          reinterpret_cast<BYTE*>(data.data()), &bytes);
    if (rc == ERROR_MORE_DATA) {
      data.resize(bytes);
      continue;
    }
    if (rc == ERROR_FILE_NOT_FOUND) {
      out.status = platform::RegValue::Missing;
    } else if (rc == ERROR_SUCCESS) {
      out.status = platform::RegValue::Present;
      out.type = type;
      data.resize(bytes);
      out.data = std::move(data);
    }
    return out;
  }
}

bool Win32Registry::WriteValue(RegRoot root, const std::string& key, const std::string& name,
                               const platform::RegValue& value) {
  KeyHandle k;
  if (RegCreateKeyExW(RootKey(root), Wide(key).c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE,
                      KEY_SET_VALUE, nullptr, &k.key, nullptr) != ERROR_SUCCESS) {
    return false;
  }
  return RegSetValueExW(k.key, Wide(name).c_str(), 0, value.type,
                        reinterpret_cast<const BYTE*>(value.data.data()),
                        static_cast<DWORD>(value.data.size())) == ERROR_SUCCESS;
}

bool Win32Registry::DeleteValue(RegRoot root, const std::string& key, const std::string& name) {
  KeyHandle k;
  LONG rc = RegOpenKeyExW(RootKey(root), Wide(key).c_str(), 0, KEY_SET_VALUE, &k.key);
  if (rc == ERROR_FILE_NOT_FOUND) return true;
  if (rc != ERROR_SUCCESS) return false;
  rc = RegDeleteValueW(k.key, Wide(name).c_str());
  return rc == ERROR_SUCCESS || rc == ERROR_FILE_NOT_FOUND;
}

bool Win32Registry::DeleteEmptyKey(RegRoot root, const std::string& key) {
  if (key.empty()) return false;
  {
    KeyHandle k;
    if (RegOpenKeyExW(RootKey(root), Wide(key).c_str(), 0, KEY_READ, &k.key) != ERROR_SUCCESS)
      return false;
    DWORD subkeys = 0, values = 0;
    if (RegQueryInfoKeyW(k.key, nullptr, nullptr, nullptr, &subkeys, nullptr, nullptr, &values,
                         nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS ||
        subkeys != 0 || values != 0)
      return false;
  }
  return RegDeleteKeyW(RootKey(root), Wide(key).c_str()) == ERROR_SUCCESS;
}

}  // namespace qm::win32
