#pragma once
// A key from standard input while the screen is not taken over (the batch mode's usage text).

// Waits for one key on standard input without echo.
void wait_for_console_key();
