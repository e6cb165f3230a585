// SPDX-License-Identifier: LicenseRef-Ostrane
