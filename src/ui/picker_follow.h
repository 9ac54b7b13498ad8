// The picker follows its folder while it waits for a key: a file made, removed or renamed
// there shows within a second, the cursor staying on its entry where that is still listed.
// The folder's own time stamp is looked at four times a second; where there is none to look
// at, the folder is listed again at a pace its listing's cost allows.
#pragma once

namespace kandrel {

/// Lists the folder and notes what the listing cost.
void LoadAndNoteCost();
/// Notes the folder's time stamp as the one now shown.
void StartFollowing();
/// Lists the folder again; the cursor stays on its entry where that is still listed, else
/// on the same position; the marks stay with their files.
void ReloadKeepingCursor();
/// Looks at the folder when a look is due; true when it was listed again.
bool FollowFolder();
/// No folder followed: the state at start.
void ResetFolderFollow();

}  // namespace kandrel
