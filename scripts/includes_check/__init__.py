"""Shows that every file includes what it uses: scripts/includes-check runs it (python3 -m includes_check)."""
