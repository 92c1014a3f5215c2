// A lighting client for the end-to-end tests, written against the published Node client
// library: node client.mjs PORT SCENARIO [ARGUMENTS]. Every result is one line of JSON on
// standard output; a failure is {"error": "..."} and exit status 1.
//
//   read                     the controller count and controller 0 as the client sees it
//   paint RRGGBB HOLD_MS     Direct mode, every LED in one colour, then stays HOLD_MS
//   mode NAME BRIGHTNESS HOLD_MS   switches to the named mode with that brightness, unsaved
//   save NAME RRGGBB HOLD_MS       saves the named mode with that colour
//   half                     paints every LED red, then sends the first half of an update to
//                            green and waits to be killed
import sdk from "openrgb-sdk";

const { Client, utils } = sdk;
const [port, scenario, ...args] = process.argv.slice(2);
const say = (result) => process.stdout.write(JSON.stringify(result) + "\n");
const hold = (ms) => new Promise((resolve) => setTimeout(resolve, Number(ms)));
const colour = (hex) => utils.hexColor("#" + hex);

async function main() {
    const client = new Client("Node end-to-end " + scenario, Number(port), "127.0.0.1");
    await client.connect(5000);
    const count = await client.getControllerCount();
    const device = await client.getControllerData(0);
    switch (scenario) {
        case "read":
            say({
                count,
                protocol: client.protocolVersion,
                name: device.name,
                vendor: device.vendor,
                version: device.version,
                location: device.location,
                leds: device.leds.map((led) => led.name),
                values: device.leds.map((led) => led.value),
                modes: device.modes.map((mode) => mode.name),
                active: device.activeMode,
            });
            break;
        case "paint":
            await client.updateMode(0, "Direct");
            await client.updateLeds(0, Array(device.colors.length).fill(colour(args[0])));
            say({ painted: device.colors.length });
            await hold(args[1]);
            break;
        case "mode":
            await client.updateMode(0, { name: args[0], brightness: Number(args[1]) });
            say({ mode: args[0] });
            await hold(args[2]);
            break;
        case "save":
            await client.saveMode(0, { name: args[0], colorMode: 2, colors: [colour(args[1])] });
            say({ saved: args[0] });
            await hold(args[2]);
            break;
        case "half": {
            await client.updateMode(0, "Direct");
            await client.updateLeds(0, Array(device.colors.length).fill(colour("FF0000")));
            // An update of every LED, cut in the middle of its data.
            const colours = Array(device.colors.length).fill(colour("00FF00"));
            const data = Buffer.concat([
                Buffer.from(Uint32Array.of(0, 0).buffer),
                Buffer.concat(colours.map((c) => Buffer.from([c.red, c.green, c.blue, 0]))),
            ]);
            data.writeUInt32LE(data.length, 0);
            data.writeUInt16LE(colours.length, 4);
            const header = Buffer.alloc(16);
            header.write("ORGB", 0, "ascii");
            header.writeUInt32LE(0, 4);
            header.writeUInt32LE(1050, 8);
            header.writeUInt32LE(data.length, 12);
            client.socket.write(Buffer.concat([header, data.subarray(0, data.length / 2)]));
            say({ half: data.length / 2 });
            await hold(60000);
            break;
        }
        default:
            throw new Error("no scenario " + scenario);
    }
    client.disconnect();
}

// The library's connection timers would keep node running for seconds after the end.
main().then(() => process.exit(0)).catch((error) => {
    say({ error: String(error && error.message ? error.message : error) });
    process.exit(1);
});
