/* Ends misc_stored_names.h.
   SPDX-License-Identifier: LicenseRef-Ostrane */
#undef one_protected_region
#undef protect_setup
#undef dspPhysTargSim
#undef dsp_manual_setup722
