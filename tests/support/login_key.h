#ifndef __TESTS_SUPPORT_LOGIN_KEY_H_
#define __TESTS_SUPPORT_LOGIN_KEY_H_

#include <string>

#include "core/iniloader.h"
#include "net/rsa.h"
#include "support/selfrun.h"

// A login key made for the tests only, in the three decimal parts the admin
// options take: a test that gives it to both sides shows that neither side
// holds on to its default key.
namespace loginkey {

const char* const P = "13023438784529599593000882204229228120495365072039097275738886953793122289174828474328664755731177489113136452921227714098575137915029478946834008905704031";
const char* const Q = "11681722985768648028973946462582870963750057837587537782199148392918492716131294164611677119414962558040387617124358104457710037722239167788573254898393781";
const char* const D = "81796104357791280431391442558644263120051449071468931920328230397595924081767730528311550081993480888477132380718790974037769832562457411758136791755381729416842315597941161787530715851712330549804991176758635714437013031237113319984523726382973076382126132779649376994007539292838702030262978623633232248673";

}

// For the life of the object, the client's default login key is the one the working tree
// ships in "keys.ini" (the key our own server takes by default); the default before comes back after.
class ShippedLoginKey {
public:
	ShippedLoginKey() {
		old = RSA::GetDefaultModulus();
		INILoader ini;
		ini.OpenString(ReadWholeFile(VELMORA_SOURCE_DIR "/resources/keys.ini"));
		RSA::SetDefaultModulus(ini.GetValue("LOGIN_N"));
	}
	~ShippedLoginKey() {
		RSA::SetDefaultModulus(old);
	}

private:
	std::string old;
};

#endif
