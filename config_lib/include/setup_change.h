/* A scripted change of the signal processor's LDR or ZDR offset in
   "setup_dsp.conf", recorded in the system log after the file was saved,
   or forwarded to a networked processor's host through ssh.
   SPDX-License-Identifier: LicenseRef-Ostrane */
#ifndef CONFIG_LIB_SETUP_CHANGE_H
#define CONFIG_LIB_SETUP_CHANGE_H

#include "config_lib_export.h"

CONFIG_LIB_BEGIN_DECLS

/* file must be "setup_dsp.conf" and item "LDR_Offset" or "ZDR_Offset";
   value is a decimal integer. With a networked processor (interface 4) the
   program at the absolute path ZARN_SSH (default /usr/bin/ssh) is run,
   without a shell, as
     ssh -o BatchMode=yes -- <host> setup_change_file '<ident>' '<file>' '<item>' '<value>'
   with every remote word quoted for the remote shell; a host that is empty,
   begins with '-' or holds blanks or control characters is refused. Returns
   1 when the change was made (or done remotely), 0 after a failure that has
   been signalled. */
CONFIG_LIB_API int setupChangeLog(const char* ident, const char* file, const char* item,
                                  const char* value) CONFIG_LIB_NOEXCEPT;

CONFIG_LIB_END_DECLS

#endif /* CONFIG_LIB_SETUP_CHANGE_H */
