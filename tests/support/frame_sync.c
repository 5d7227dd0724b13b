/* Waits until the program that owns a window has read every input event sent to
 * the display before, and has drawn a frame since:
 *   frame_sync <window id> [seconds]
 * It asks the window's owner for the window manager's ping and waits for the
 * answer, which the owner's event loop sends when it reads the ping: by then it
 * has read the events that came before it, in their order. The first drawing into
 * the window after the answer is the end of a frame that took them in. Exit code 0
 * then, 2 when the window went away, 1 when the time ran out or nothing could be
 * asked. The session script's step barrier: it shows the client nothing. */

#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/select.h>
#include <sys/time.h>
#include <unistd.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/Xdamage.h>

static int windowGone = 0;

static int OnError(Display* display, XErrorEvent* error) {
	(void)display;
	if (error->error_code == BadWindow || error->error_code == BadDrawable)
		windowGone = 1;
	return 0;
}

static double Now(void) {
	struct timeval tv;
	gettimeofday(&tv, NULL);
	return (double)tv.tv_sec + (double)tv.tv_usec / 1e6;
}

int main(int argc, char** argv) {
	if (argc < 2) {
		fprintf(stderr, "usage: frame_sync <window id> [seconds]\n");
		return 1;
	}
	Window window = (Window)strtoul(argv[1], NULL, 0);
	double seconds = (argc > 2 ? atof(argv[2]) : 30.0);
	Display* display = XOpenDisplay(NULL);
	if (!display || window == 0)
		return 1;
	XSetErrorHandler(OnError);

	int damageEvent = 0, damageError = 0;
	if (!XDamageQueryExtension(display, &damageEvent, &damageError)) {
		fprintf(stderr, "frame_sync: the display has no damage extension\n");
		return 1;
	}
	Window root = DefaultRootWindow(display);
	/* The answer goes to the root window for the window manager; the window's end
	   is seen on the window itself. */
	XSelectInput(display, root, SubstructureNotifyMask);
	XSelectInput(display, window, StructureNotifyMask);
	Damage damage = XDamageCreate(display, window, XDamageReportRawRectangles);

	Atom protocols = XInternAtom(display, "WM_PROTOCOLS", False);
	Atom ping = XInternAtom(display, "_NET_WM_PING", False);
	/* A stamp of this ask alone, so that an answer to an earlier one is not taken. */
	long stamp = (long)(((unsigned long)getpid() << 16) ^ (unsigned long)(Now() * 1000.0)) & 0x7FFFFFFF;
	XEvent ask;
	memset(&ask, 0, sizeof(ask));
	ask.xclient.type = ClientMessage;
	ask.xclient.window = window;
	ask.xclient.message_type = protocols;
	ask.xclient.format = 32;
	ask.xclient.data.l[0] = (long)ping;
	ask.xclient.data.l[1] = stamp;
	ask.xclient.data.l[2] = (long)window;
	XSendEvent(display, window, False, NoEventMask, &ask);
	XSync(display, False);

	int answered = 0;
	double end = Now() + seconds;
	int fd = ConnectionNumber(display);
	while (!windowGone) {
		while (XPending(display) > 0) {
			XEvent event;
			XNextEvent(display, &event);
			if (event.type == DestroyNotify && event.xdestroywindow.window == window)
				windowGone = 1;
			else if (event.type == ClientMessage && event.xclient.message_type == protocols &&
				(Atom)event.xclient.data.l[0] == ping && event.xclient.data.l[1] == stamp)
				answered = 1;
			else if (answered && event.type == damageEvent + XDamageNotify &&
				((XDamageNotifyEvent*)&event)->drawable == window) {
				XDamageDestroy(display, damage);
				XCloseDisplay(display);
				return 0;
			}
		}
		if (windowGone)
			break;
		double left = end - Now();
		if (left <= 0) {
			fprintf(stderr, "frame_sync: no %s in %.0f s\n", answered ? "frame after the answer" : "answer", seconds);
			return 1;
		}
		fd_set readable;
		FD_ZERO(&readable);
		FD_SET(fd, &readable);
		struct timeval wait = { (time_t)left, (suseconds_t)((left - (double)(time_t)left) * 1e6) };
		select(fd + 1, &readable, NULL, NULL, &wait);
	}
	XCloseDisplay(display);
	return 2;
}
