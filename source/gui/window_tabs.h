#ifndef __WINDOW_TABS_H_
#define __WINDOW_TABS_H_

#include <list>
#include <string>
#include <utility>

#include "gui/window_buttons.h"
#include "gui/window_elements.h"

typedef std::pair<WindowElementButton*, WindowElementContainer*> TabElement;
typedef std::list<TabElement> TabList;

// A row of tab buttons over a content area that shows the active tab's container.
class WindowElementTab : public WindowElementContainer {
public:
	uint16_t tabsHeight;
	TabList tabList;
	WindowElementContainer* buttonsContainer;
	WindowElementContainer* mainContainer;
	WindowElementButton* buttonLeft;
	WindowElementButton* buttonRight;
	TabElement activeTab;
	COLOR color;
	MUTEX lockTab;

public:
	WindowElementTab();
	virtual ~WindowElementTab();

	void Create(unsigned char align, int x, int y, unsigned short width, unsigned short height, bool bg, bool br, WindowTemplate* wndTemplate);

	// A new tab, made the active one; none (two NULLs) once the row holds no more.
	TabElement AddTab(std::string name, bool closeable);
	void RemoveTab(WindowElementButton* button);
	void ClearTabs();

	bool SetActiveTab(WindowElementButton* button);
	bool SetActiveTabByNumber(int number);
	bool MoveActiveTab(WindowElementButton* button);
	TabElement GetActiveTab();
	TabElement* GetActiveTabPtr();
	int GetActiveTabNumber();

	int GetTabsSize();
	TabElement GetTab(WindowElementButton* button);
	TabElement GetTab(int number);

	void MoveTab(WindowElementButton* button, signed char dir);
	void RenameTab(WindowElementButton* button, std::string name);
	void ScrollTab(signed char dir);
	void UpdateButtonsPosition();

	void SetColor(float r, float g, float b, float a);
	void SetTabsHeight(unsigned short height);

	virtual void SetWindow(Window* wnd);
	virtual void SetSize(unsigned short width, unsigned short height);
	virtual void SetBorder(int border);

private:
	// The caption of a tab: names too wide for a tab button are cut and end in "...".
	std::string TabCaption(std::string name);
	// Gives the tabs not shown the change in size of the content area.
	void ResizeHiddenTabs(int dw, int dh);
};

#endif
