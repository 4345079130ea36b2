// Registry reads and writes of string and DWORD values, and the removal of a key.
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

bool Win32Registry::DeleteKey(RegRoot root, const std::string& key) {
  // RegDeleteKeyW refuses a key with subkeys, which is what keeps this to one entry.
  return !key.empty() && RegDeleteKeyW(RootKey(root), Wide(key).c_str()) == ERROR_SUCCESS;
}

}  // namespace qm::win32
