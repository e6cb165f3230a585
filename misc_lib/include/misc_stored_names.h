/* Four records of the structure catalogue share their names with the
   setup library's records in memory (protected regions, the older
   signal-processor setup, the target simulator): their stored forms are
   declared as misc_<name>. Included around each expansion of
   misc_structs.def that declares or names the C records; the table keeps
   the catalogue's names. misc_stored_names_end.h takes the names back.
   SPDX-License-Identifier: LicenseRef-Ostrane */
#define one_protected_region misc_one_protected_region
#define protect_setup        misc_protect_setup
#define dspPhysTargSim       misc_dspPhysTargSim
#define dsp_manual_setup722  misc_dsp_manual_setup722
