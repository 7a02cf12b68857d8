#pragma once
// The collection of a host's garbage as the host ends, within the time its closing calls have.
//
// The engine's collector frees a chain of linked objects one link per pass over all of its
// objects, so a long chain costs the square of its length. The collection runs in small steps
// while the calls of this thread may still run (KyrnScriptCallsMustEnd); once their time is out,
// the links between what is left are cut (the handles the script objects, arrays and `any`
// values hold are released) and the collector then frees each object in one pass. The objects'
// destructors run on the host's contexts meanwhile, ended at once past the time.

namespace AngelScript {
class asIScriptEngine;
class asIScriptModule;
}

// Discards the module of an ending host. The engine no longer collects garbage by itself from
// here on (it would, unbounded, as the discard releases the globals, after every script call
// the destructors make, and as they make objects): what the globals held is left for
// KyrnCollectEndingGarbage.
void KyrnDiscardEndingModule(AngelScript::asIScriptModule* module);

// Frees what the script of `engine` can no longer reach; see above.
void KyrnCollectEndingGarbage(AngelScript::asIScriptEngine* engine);
