// The hold on the live records while the target folder is gone: set by the
// mirror's watch (MirrorWatch.h) and by any processor that finds the target
// folder missing, ended by the mirror's watch once the catch-up run has
// started. Meanwhile the processors keep their records. Any thread.
#pragma once

bool targetHeld();
void holdForTarget();
void endTargetHold();
