it("blob", async () => {
  const b = new Blob(["{\"a\":1}"], { type: "application/json" });
  console.log("text" in b, typeof (b as any).text);
  const fr = await new Promise<string>((res) => { const r = new FileReader(); r.onload = () => res(String(r.result)); r.readAsText(b); });
  console.log("fr", fr);
});
