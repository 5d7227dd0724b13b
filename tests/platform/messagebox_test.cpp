/*
 * Checks that, with dialogs switched off through the environment, a message box prints caption and
 * text to stderr and returns the button its default flag picks.
 */
#include <cstdlib>
#include <string>

#include <gtest/gtest.h>

#include "platform/messagebox.h"

TEST(MessageBoxTest, WithoutDialogsPrintsAndAnswersWithTheDefault) {
	setenv("VELMORA_NO_DIALOGS", "1", 1);

	struct Case {
		UINT type;
		int answer;
	};
	const Case cases[] = {
		{ MB_OK | MB_ICONERROR, IDOK },
		{ MB_OKCANCEL | MB_DEFBUTTON2, IDCANCEL },
		{ MB_YESNO | MB_ICONQUESTION, IDYES },
		{ MB_YESNO | MB_DEFBUTTON2, IDNO },
		{ MB_YESNOCANCEL | MB_DEFBUTTON3, IDCANCEL },
		{ MB_RETRYCANCEL, IDRETRY },
		{ MB_ABORTRETRYIGNORE | MB_DEFBUTTON3, IDIGNORE },
		// A default past the last button falls back to the first.
		{ MB_OK | MB_DEFBUTTON3, IDOK },
	};
	for (const Case& c : cases) {
		// Capturing starts afresh for every case, so the text compared below comes from one box
		// alone.
		testing::internal::CaptureStderr();
		int answer = MessageBoxA(NULL, "Line one\nline two", "Caption", c.type);
		std::string printed = testing::internal::GetCapturedStderr();
		EXPECT_EQ(answer, c.answer) << c.type;
		EXPECT_EQ(printed, "Caption: Line one\nline two\n");
	}
}
