// The audio server program: its entry is the main that libqor_audio-zarn
// exports, so this file holds nothing.
// SPDX-License-Identifier: LicenseRef-Ostrane
