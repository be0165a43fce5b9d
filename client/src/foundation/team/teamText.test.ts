import { actionIcon, actionWords, generatePassword, PASSWORD_ALPHABET, roleInfo } from "./teamText";

describe("team wording", () => {
  it.each([
    ["Owner", "owner"],
    ["MANAGER", "manager"],
    ["ghost", "ghost"],
    ["", "—"],
  ])("labels role %s", (role, label) => {
    expect(roleInfo(role).label.toLowerCase()).toBe(label.toLowerCase());
  });

  it.each([
    ["member.role", "changed the role of", "role"],
    ["member.reset", "sent a reset link to", "reset"],
    ["brand.remove", "removed brand", "remove"],
    ["brand.add", "added brand", "brand"],
    ["member.add", "added", "add"],
    ["autopilot.plan_made", "autopilot plan made", "other"],
    ["user.password_changed", "user password changed", "reset"],
  ])("words %s", (action, words, icon) => {
    expect(actionWords(action)).toBe(words);
    expect(actionIcon(action)).toBe(icon);
  });
});

describe("password generator", () => {
  it("has the 56-character alphabet without look-alikes", () => {
    expect(PASSWORD_ALPHABET).toHaveLength(56);
    expect(PASSWORD_ALPHABET).not.toMatch(/[loIO01]/);
  });

  it("skips bytes that would bias the draw", () => {
    // 224 and above are thrown away; 0, 55, 56 and 223 map to the first, last, first and last.
    const bytes = [224, 255, 0, 55, 56, 223, 250, 1, 2, 3, 4, 5];
    const source = (n: number) => Uint8Array.from({ length: n }, (_, i) => bytes[i % bytes.length]);
    expect(generatePassword(source)).toBe("a9a9bcdef");
  });

  it("draws again when a whole batch was skipped", () => {
    let call = 0;
    const source = (n: number) => Uint8Array.from({ length: n }, () => (call++ < 18 ? 240 : 10));
    expect(generatePassword(source)).toBe("k".repeat(9));
  });

  it("is nine characters of the alphabet from the real source", () => {
    for (let i = 0; i < 20; i++) expect(generatePassword()).toMatch(/^[abcdefghijkmnpqrstuvwxyzABCDEFGHJKLMNPQRSTUVWXYZ2-9]{9}$/);
  });
});
