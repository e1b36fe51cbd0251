# SPDX-License-Identifier: MIT
"""One file per quote source, each a record.Source."""
