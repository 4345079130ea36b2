// The process-wide set of Win32 services.
#include "win32/services/services_win32.h"

namespace qm::win32 {

platform::Services& Win32Services() {
  static Win32Registry registry;
  static Win32SystemInfo system;
  static Win32FileSystem files;
  static Win32MessagePump pump;
  static Win32Shell shell(pump);
  static Win32Clipboard clipboard;
  static platform::Services services{
      &registry, &system, &files, &shell, &clipboard, &Win32DialogService(), &pump};
  return services;
}

Win32Dialogs& Win32DialogService() {
  static Win32Dialogs dialogs;
  return dialogs;
}

}  // namespace qm::win32
